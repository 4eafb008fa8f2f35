// The quick paths of the engine's per-step look-ups beside the general ones
// they stand for: find_object (which remembers the objects found last) against
// a search of the registry's tree while objects come and go, step_object_name
// against attribute(step, "obj"), and xml_name_is against strcmp.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "engine/btree.h"
#include "engine/step_names.h"
#include "engine/test_object.h"
#include "engine/vocabulary.h"
#include "xml/xml_io.h"

namespace {

// An object with no events and no calls.
const object_vocabulary probe_vocabulary = {"probe", "probe", {}, "the test", "an object of the test", {}, {}};

class probe : public test_object {
public:
    explicit probe(const std::string& n) : test_object(n.c_str()) {}
    void execute(uint16_t) override {}
    const object_vocabulary& vocabulary() const override { return probe_vocabulary; }
};

// Names that collide in the remembered slots and in their first bytes, and
// the byte order's edges (the empty name, bytes above 0x7F, 32 bytes).
std::string random_name(std::mt19937& random) {
    static const char alphabet[] = {'a', 'b', 'c', 'z', '\xE9', '1'};
    int length = static_cast<int>(random() % 6);
    if (random() % 16 == 0) length = 32;
    std::string name;
    for (int i = 0; i < length; ++i) name += alphabet[random() % sizeof alphabet];
    return name;
}

TEST(ObjectLookup, RememberedObjectsAgreeWithTheTreeWhileObjectsComeAndGo) {
    std::mt19937 random(1234);
    std::map<std::string, std::unique_ptr<probe>> live;
    for (int round = 0; round < 20000; ++round) {
        std::string name = random_name(random);
        auto it = live.find(name);
        if (it == live.end()) live[name] = std::make_unique<probe>(name);
        else if (random() % 2) live.erase(it);  // destroyed: it leaves the registry

        for (int k = 0; k < 4; ++k) {
            std::string asked = random() % 3 ? random_name(random) : name;
            test_object* quick = find_object(asked.c_str());
            ASSERT_EQ(quick, btree_find(object_registry, asked.c_str())) << "round " << round << " \"" << asked << "\"";
            auto expected = live.find(asked);
            ASSERT_EQ(quick, expected == live.end() ? nullptr : expected->second.get());
        }
    }
    // Longer than any object's name: in no slot, in no tree.
    EXPECT_EQ(find_object(std::string(33, 'a').c_str()), nullptr);
    live.clear();
    EXPECT_EQ(object_registry, nullptr);
    EXPECT_EQ(find_object(""), nullptr);
}

TEST(ObjectLookup, ForgottenRegistryForgetsTheRememberedObjects) {
    probe* kept = new probe("kept");
    ASSERT_EQ(find_object("kept"), kept);
    btree* registry = object_registry;
    object_registry = nullptr;  // as forget_registered_objects does, without engine/in_process_run
    forget_found_objects();
    EXPECT_EQ(find_object("kept"), nullptr);
    object_registry = registry;
    delete kept;
}

// Parses `text` in a buffer of its own.
struct parsed {
    explicit parsed(const std::string& text) : area(text.begin(), text.end()), doc(nullptr, 0) {
        area.push_back(0);
        doc.reset(area.data(), area.size());
        doc.read();
    }
    std::vector<char> area;
    xml_io doc;
};

TEST(StepNames, ObjectNameIsTheObjAttribute) {
    const char* forms[] = {
        "<exe obj=\"a\"/>",
        "<exe obj=\"\"/>",
        "<exe/>",
        "<exe>text</exe>",
        "<exe ob=\"x\" obj=\"second\"/>",
        "<exe objx=\"x\" obj=\"second\"/>",
        "<exe o=\"x\"/>",
        "<exe obj=\"first\" obj=\"again\"/>",
        "<exe><obj/></exe>",
        "<exe obj='single' file=\"f\"><E n=\"1\"/></exe>",
        "<exe obj=\"a&amp;b\"/>",
        "<steps><exe obj=\"nested\"/><chk obj=\"c\"><E/></chk><inc file=\"x\"/></steps>",
        "<exe obj",  // cut: the name without its value
        "<exe obj=\"cut",
    };
    for (const char* form : forms) {
        parsed p(form);
        for (uint16_t i = 0; i < p.doc.count(); ++i) {
            if (p.doc.kind_of(i) != xml_element) continue;
            EXPECT_EQ(step_object_name(p.doc, i), p.doc.attribute(i, "obj")) << form << " entry " << i;
        }
    }
    // A document built by code, with the attribute's value missing.
    xml_io built;
    uint16_t e = built.add_node(xml_element, xml_none, "exe", xml_strlen);
    built.add_node(xml_attr_name, e, "obj", xml_strlen);
    EXPECT_EQ(step_object_name(built, e), nullptr);
    EXPECT_EQ(built.attribute(e, "obj"), nullptr);
    built.add_node(xml_element, e, "E", xml_strlen);
    EXPECT_EQ(step_object_name(built, e), built.attribute(e, "obj"));
}

TEST(StepNames, NameIsAgreesWithStrcmp) {
    const char* texts[] = {"", "e", "ex", "exe", "exe ", "exea", "Exe", "exf", "inc", "chk", "obj", "ob", "objs"};
    for (const char* t : texts) {
        EXPECT_EQ(xml_name_is(t, "exe"), std::strcmp(t, "exe") == 0) << t;
        EXPECT_EQ(xml_name_is(t, "obj"), std::strcmp(t, "obj") == 0) << t;
        EXPECT_EQ(xml_name_is(t, ""), t[0] == 0) << t;
    }
}

}  // namespace
