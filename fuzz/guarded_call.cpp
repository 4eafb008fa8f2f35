// The end hook of the fuzz targets (see guarded_call.h).
#include "fuzz/guarded_call.h"

#include <csetjmp>
#include <cstdlib>

#include "engine/process_end.h"

namespace {

std::jmp_buf* landing = nullptr;
int ended_with = 0;

[[noreturn]] void jump_back(int status) {
    if (!landing) std::exit(status);  // an end outside any guarded call
    ended_with = status;
    std::longjmp(*landing, 1);
}

}  // namespace

bool guarded_call(void (*body)(void*), void* arg, int* status) {
    std::jmp_buf here;
    std::jmp_buf* outer = landing;
    landing = &here;
    set_process_end_hook(jump_back);
    if (setjmp(here) == 0) {
        body(arg);
        landing = outer;
        return false;
    }
    landing = outer;
    *status = ended_with;
    return true;
}
