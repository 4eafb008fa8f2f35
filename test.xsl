<?xml version="1.0" encoding="utf-8"?>
<!--
  test.xsl: shows a moduletest result log as a report. The log's head names
  this stylesheet, so a browser that applies XSLT shows the report when the log
  is opened next to it; `xsltproc test.xsl out.xml` writes it as HTML. The
  program's -html option writes the same report without XSLT
  (engine/html_report.cpp); keep the two alike, the style sheet text included.

  The page: a summary (passed or failed, the cause and the script, links to the
  error record and the failing step, the counts), then the run as a sequence
  diagram: one row per record, the record as the log has it, the module under
  test's lane and one lane per object. Lanes follow the objects list (a name
  listed twice has one lane, in the colour of its first entry), then the names
  that only steps use (the built-in objects), in order of first appearance, in
  a neutral colour. An exe step draws an arrow from its object to the module,
  a chk step one from the module to its object.
-->
<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">
<xsl:output method="html" encoding="utf-8" indent="no" doctype-system="about:legacy-compat"/>

<xsl:key name="obj-by-name" match="/test/objects/obj" use="@name"/>
<xsl:key name="step-by-obj" match="/test/steps/*[not(self::dbg)]" use="@obj"/>

<xsl:variable name="records" select="/test/steps/*"/>
<xsl:variable name="error" select="$records[last()][self::chk][@obj = 'test-engine'][*[1][self::error]]"/>
<xsl:variable name="failing" select="$error/preceding-sibling::*[not(self::dbg)][1]"/>
<xsl:variable name="actual" select="$error/preceding-sibling::*[1][self::dbg]"/>
<xsl:variable name="last-step" select="$records[not(self::dbg)][last()]"/>
<xsl:variable name="listed" select="/test/objects/obj[@name != ''][generate-id() = generate-id(key('obj-by-name', @name)[1])]"/>
<xsl:variable name="unlisted" select="$records[not(self::dbg)][@obj != ''][not(key('obj-by-name', @obj))][generate-id() = generate-id(key('step-by-obj', @obj)[1])]"/>
<xsl:variable name="listed-count" select="count($listed)"/>
<xsl:variable name="hex-digits" select="'0123456789abcdefABCDEF'"/>
<xsl:variable name="hex-marks" select="'hhhhhhhhhhhhhhhhhhhhhh'"/>
<xsl:variable name="hex-bytes" select="'hh hh hh hh hh hh hh hh hh hh hh hh hh hh hh hh'"/>
<xsl:variable name="apos">'</xsl:variable>
<xsl:variable name="neutral" select="'dddddd'"/>

<xsl:template match="/">
  <xsl:variable name="state">
    <xsl:choose>
      <xsl:when test="$error">failed</xsl:when>
      <xsl:otherwise>passed</xsl:otherwise>
    </xsl:choose>
  </xsl:variable>
  <html lang="en">
    <head>
      <title>moduletest report: <xsl:value-of select="$state"/></title>
      <style>
body{font:14px/1.35 system-ui,sans-serif;margin:0;color:#111;background:#fff}
.summary{padding:10px 16px;border-bottom:4px solid #888;background:#f4f4f4}
.summary.passed{border-color:#2a8a2a;background:#eef8ee}
.summary.failed{border-color:#c00000;background:#fdeaea}
.summary.incomplete{border-color:#d08000;background:#fff3dd}
.summary h1{font-size:20px;margin:0 0 6px}
.summary p{margin:4px 0}
.verdict{font-weight:bold;padding:0 6px;border-radius:3px;color:#fff;background:#888}
.passed .verdict{background:#2a8a2a}.failed .verdict{background:#c00000}.incomplete .verdict{background:#d08000}
.excerpt{display:flex;gap:8px;margin:4px 0}.excerpt b{min-width:11em}
.excerpt code{font:12px/1.3 monospace;white-space:pre-wrap;overflow-wrap:anywhere;background:#fff;padding:2px 4px;border:1px solid #ccc}
.controls{padding:6px 16px;color:#333}.controls label{margin-right:14px}
.legend{padding:0 16px 6px;color:#555;font-size:12px}
#show-dbg:not(:checked)~table tr.dbg:not(.actual),#show-hex:not(:checked)~table tr.hex{display:none}
table.seq{border-collapse:collapse;border-spacing:0;margin:0 8px 24px}
table.seq th{position:sticky;top:0;z-index:1;padding:4px 8px;border:1px solid #777;background:#eee;white-space:nowrap;font-weight:600}
table.seq td{padding:1px 4px;vertical-align:middle}
td.n{text-align:right;color:#666;font:12px monospace;white-space:nowrap}
th.lane{white-space:normal;overflow-wrap:anywhere;min-width:4em}
td.l{min-width:6em;text-align:center;white-space:nowrap;background:linear-gradient(#aaa,#aaa) no-repeat center/1px 100%}
td.l.a{background:linear-gradient(#333,#333) no-repeat center/100% 2px,linear-gradient(#aaa,#aaa) no-repeat center/1px 100%}
td.l.a0{background:linear-gradient(#333,#333) no-repeat right center/50% 2px,linear-gradient(#aaa,#aaa) no-repeat center/1px 100%}
td.l.a1{background:linear-gradient(#333,#333) no-repeat left center/50% 2px,linear-gradient(#aaa,#aaa) no-repeat center/1px 100%}
.box{display:inline-block;max-width:11em;overflow:hidden;text-overflow:ellipsis;vertical-align:middle;padding:1px 6px;border:1px solid #333;border-radius:3px;font-size:13px;color:#000}
.box.chk{border-style:dashed;border-radius:10px}
.box i{font-style:normal;font-size:10px;text-transform:uppercase;margin-right:4px;color:#333}
.box.error{background:#ff0000;color:#fff;font-weight:bold;border-color:#700}.box.error i{color:#fff}
.ah{font-size:11px;color:#333}
td.r{font:12px/1.3 monospace}
td.r div{width:max-content;max-width:80ch;max-height:14em;overflow:auto;white-space:pre-wrap;overflow-wrap:anywhere}
tr.dbg td.r{color:#444;background:#f6f6f6}
tr.hex td.r div{white-space:pre;overflow-wrap:normal}
tr.failing{background:#ffe0e0}tr.failing td.n{color:#c00000;font-weight:bold}
tr.failing td.r div{outline:2px solid #c00000}
tr.actual td.r{background:#fff0c8}
tr.error{background:#ffc8c8}tr.error td.n{color:#c00000;font-weight:bold}
tr.end td{padding:6px;color:#a05000;font-weight:bold}
.x{color:#b00000}
</style>
    </head>
    <body>
      <header class="summary {$state}">
        <h1>moduletest report <span class="verdict"><xsl:choose><xsl:when test="$error">FAILED</xsl:when><xsl:otherwise>PASSED</xsl:otherwise></xsl:choose></span></h1>
        <xsl:choose>
          <xsl:when test="$error">
            <p class="cause">The run failed: <b><xsl:choose><xsl:when test="$error/error/@cause"><xsl:value-of select="$error/error/@cause"/></xsl:when><xsl:otherwise>(no cause given)</xsl:otherwise></xsl:choose></b>
              in script <code><xsl:value-of select="$error/error/@file"/></code> &#8212; <a href="#error">error record</a>
              <xsl:if test="$failing">, <a href="#failing-step">failing step <xsl:value-of select="count($failing/preceding-sibling::*[not(self::dbg)]) + 1"/></a></xsl:if>.</p>
            <xsl:if test="$failing">
              <div class="excerpt"><b>Failing step</b><code><xsl:apply-templates select="$failing" mode="xml"/></code></div>
            </xsl:if>
            <xsl:if test="$actual">
              <div class="excerpt"><b>Last debug record</b><code><xsl:for-each select="$actual"><xsl:call-template name="debug-text"/></xsl:for-each></code></div>
            </xsl:if>
          </xsl:when>
          <xsl:when test="$last-step[self::chk][@obj = 'test_watch'][*[1][self::ASSERT]]">
            <p class="cause">The run ended at an expected assertion.</p>
          </xsl:when>
          <xsl:otherwise>
            <p class="cause">All steps ran.</p>
          </xsl:otherwise>
        </xsl:choose>
        <p class="counts"><span id="step-count"><xsl:value-of select="count($records[not(self::dbg)]) - count($error)"/></span> steps,
          <span id="debug-count"><xsl:value-of select="count($records[self::dbg])"/></span> debug records,
          <span id="object-count"><xsl:value-of select="count(/test/objects/obj[not(@name = 'test-engine')])"/></span> objects in the objects list<xsl:if test="$unlisted"> and <xsl:value-of select="count($unlisted)"/> more named only by steps</xsl:if>.</p>
      </header>
      <p class="legend">Each column is a lane: the module under test at the left, then the objects of the run. exe: an object acts on the module (arrow towards the module); chk: the module calls an object, as the script expects (arrow towards the object). The record column shows each record as the log has it.</p>
      <input type="checkbox" id="show-dbg" checked="checked"/><label for="show-dbg">debug records</label>
      <input type="checkbox" id="show-hex" checked="checked"/><label for="show-hex">hex dumps</label>
      <table class="seq">
        <thead>
          <tr>
            <th class="n">#</th><th class="r">record</th><th class="lane m">module under test</th>
            <xsl:for-each select="$listed">
              <th class="lane"><xsl:attribute name="style">background:#<xsl:call-template name="colour"><xsl:with-param name="c" select="@color"/></xsl:call-template></xsl:attribute><xsl:value-of select="@name"/></th>
            </xsl:for-each>
            <xsl:for-each select="$unlisted">
              <th class="lane" style="background:#{$neutral}"><xsl:value-of select="@obj"/></th>
            </xsl:for-each>
          </tr>
        </thead>
        <tbody>
          <xsl:call-template name="debug-run"><xsl:with-param name="node" select="$records[1]"/></xsl:call-template>
          <xsl:for-each select="$records[not(self::dbg)]">
            <xsl:apply-templates select="." mode="row">
              <xsl:with-param name="number" select="position()"/>
            </xsl:apply-templates>
            <xsl:call-template name="debug-run"><xsl:with-param name="node" select="following-sibling::*[1]"/></xsl:call-template>
          </xsl:for-each>
        </tbody>
      </table>
    </body>
  </html>
</xsl:template>

<!-- The run of debug records from $node up to the next step, 16 records at
     a time: a record's n-th sibling is found at once, while a search along
     the siblings would cost a pass over the whole log for every step (so no
     key of the debug records either: libxslt builds all keys at the first use
     of any). -->
<xsl:template name="debug-run">
  <xsl:param name="node"/>
  <xsl:variable name="window" select="$node | $node/following-sibling::*[1] | $node/following-sibling::*[2] | $node/following-sibling::*[3] | $node/following-sibling::*[4] | $node/following-sibling::*[5] | $node/following-sibling::*[6] | $node/following-sibling::*[7] | $node/following-sibling::*[8] | $node/following-sibling::*[9] | $node/following-sibling::*[10] | $node/following-sibling::*[11] | $node/following-sibling::*[12] | $node/following-sibling::*[13] | $node/following-sibling::*[14] | $node/following-sibling::*[15]"/>
  <xsl:variable name="stop" select="$window[not(self::dbg)][1]"/>
  <xsl:variable name="end">
    <xsl:choose>
      <xsl:when test="$stop">
        <xsl:for-each select="$window"><xsl:if test="generate-id() = generate-id($stop)"><xsl:value-of select="position()"/></xsl:if></xsl:for-each>
      </xsl:when>
      <xsl:otherwise>17</xsl:otherwise>
    </xsl:choose>
  </xsl:variable>
  <xsl:apply-templates select="$window[position() &lt; number($end)]" mode="row"/>
  <xsl:if test="not($stop) and count($window) = 16">
    <xsl:call-template name="debug-run"><xsl:with-param name="node" select="$node/following-sibling::*[16]"/></xsl:call-template>
  </xsl:if>
</xsl:template>

<!-- A debug record: its text in monospace, hex dumps marked so they keep
     their columns and can be hidden on their own. -->
<xsl:template match="dbg" mode="row">
  <xsl:variable name="text"><xsl:call-template name="debug-text"/></xsl:variable>
  <xsl:variable name="address" select="substring-before($text, ': ')"/>
  <xsl:variable name="bytes" select="substring-after($text, ': ')"/>
  <xsl:variable name="hex" select="string-length($address) &gt; 0 and string-length($address) &lt;= 16
      and translate($address, $hex-digits, '') = '' and string-length($bytes) mod 3 = 2
      and translate($bytes, $hex-digits, $hex-marks) = substring($hex-bytes, 1, string-length($bytes))"/>
  <xsl:variable name="is-actual" select="generate-id() = generate-id($actual)"/>
  <tr>
    <xsl:attribute name="class">dbg<xsl:if test="$hex"> hex</xsl:if><xsl:if test="$is-actual"> actual</xsl:if></xsl:attribute>
    <xsl:if test="$is-actual"><xsl:attribute name="id">actual</xsl:attribute></xsl:if>
    <td class="n"></td>
    <td class="r"><div><xsl:value-of select="$text"/></div></td>
    <td class="l m"></td>
    <xsl:for-each select="$listed"><td class="l"></td></xsl:for-each>
    <xsl:for-each select="$unlisted"><td class="l"></td></xsl:for-each>
  </tr>
</xsl:template>

<!-- The text of a debug record (the context node) without the line feed that
     ends every record. -->
<xsl:template name="debug-text">
  <xsl:variable name="t" select="string(.)"/>
  <xsl:value-of select="substring($t, 1, string-length($t) - number(substring($t, string-length($t)) = '&#10;'))"/>
</xsl:template>

<!-- A step, the error record, or any other element among the steps. -->
<xsl:template match="*" mode="row">
  <xsl:param name="number"/>
  <xsl:variable name="is-error" select="generate-id() = generate-id($error)"/>
  <xsl:variable name="is-failing" select="generate-id() = generate-id($failing)"/>
  <xsl:variable name="kind">
    <xsl:choose>
      <xsl:when test="$is-error">error</xsl:when>
      <xsl:when test="self::exe">exe</xsl:when>
      <xsl:when test="self::chk">chk</xsl:when>
      <xsl:when test="self::inc">inc</xsl:when>
      <xsl:otherwise>other</xsl:otherwise>
    </xsl:choose>
  </xsl:variable>
  <xsl:variable name="label">
    <xsl:choose>
      <xsl:when test="$is-error"><xsl:value-of select="*[1]/@cause"/></xsl:when>
      <xsl:when test="$kind = 'inc'"><xsl:value-of select="@file"/></xsl:when>
      <xsl:when test="$kind = 'other'"><xsl:value-of select="name()"/></xsl:when>
      <xsl:otherwise><xsl:value-of select="name(*[1])"/></xsl:otherwise>
    </xsl:choose>
  </xsl:variable>
  <xsl:variable name="obj" select="string(@obj)"/>
  <xsl:variable name="position">
    <xsl:for-each select="$listed"><xsl:if test="@name = $obj"><xsl:value-of select="position()"/></xsl:if></xsl:for-each>
    <xsl:for-each select="$unlisted"><xsl:if test="@obj = $obj"><xsl:value-of select="$listed-count + position()"/></xsl:if></xsl:for-each>
  </xsl:variable>
  <xsl:variable name="target" select="number(concat('0', $position))"/>
  <xsl:variable name="arrow" select="$target &gt; 0 and ($kind = 'exe' or $kind = 'chk')"/>
  <xsl:variable name="colour">
    <xsl:choose>
      <xsl:when test="$target &gt; 0 and $target &lt;= $listed-count">
        <xsl:call-template name="colour"><xsl:with-param name="c" select="key('obj-by-name', $obj)[1]/@color"/></xsl:call-template>
      </xsl:when>
      <xsl:otherwise><xsl:value-of select="$neutral"/></xsl:otherwise>
    </xsl:choose>
  </xsl:variable>
  <tr>
    <xsl:attribute name="class">step <xsl:value-of select="$kind"/><xsl:if test="$is-failing"> failing</xsl:if></xsl:attribute>
    <xsl:attribute name="id">
      <xsl:choose>
        <xsl:when test="$is-error">error</xsl:when>
        <xsl:when test="$is-failing">failing-step</xsl:when>
        <xsl:otherwise>s<xsl:value-of select="$number"/></xsl:otherwise>
      </xsl:choose>
    </xsl:attribute>
    <td class="n">
      <xsl:choose>
        <xsl:when test="$is-error">&#10006;</xsl:when>
        <xsl:when test="$is-failing">&#10006; <xsl:value-of select="$number"/></xsl:when>
        <xsl:otherwise><xsl:value-of select="$number"/></xsl:otherwise>
      </xsl:choose>
    </td>
    <td class="r"><div><xsl:apply-templates select="." mode="xml"/></div></td>
    <xsl:choose>
      <xsl:when test="$target = 0">
        <td class="l m"><xsl:call-template name="box"><xsl:with-param name="kind" select="$kind"/><xsl:with-param name="colour" select="$colour"/><xsl:with-param name="label" select="$label"/></xsl:call-template></td>
      </xsl:when>
      <xsl:when test="$arrow">
        <td class="l m a0"><xsl:if test="$kind = 'exe'"><span class="ah">&#9664;</span></xsl:if></td>
      </xsl:when>
      <xsl:otherwise><td class="l m"></td></xsl:otherwise>
    </xsl:choose>
    <xsl:for-each select="$listed">
      <xsl:call-template name="cell">
        <xsl:with-param name="p" select="position()"/>
        <xsl:with-param name="target" select="$target"/><xsl:with-param name="arrow" select="$arrow"/>
        <xsl:with-param name="kind" select="$kind"/><xsl:with-param name="colour" select="$colour"/><xsl:with-param name="label" select="$label"/>
      </xsl:call-template>
    </xsl:for-each>
    <xsl:for-each select="$unlisted">
      <xsl:call-template name="cell">
        <xsl:with-param name="p" select="$listed-count + position()"/>
        <xsl:with-param name="target" select="$target"/><xsl:with-param name="arrow" select="$arrow"/>
        <xsl:with-param name="kind" select="$kind"/><xsl:with-param name="colour" select="$colour"/><xsl:with-param name="label" select="$label"/>
      </xsl:call-template>
    </xsl:for-each>
  </tr>
</xsl:template>

<!-- Lane p of a step's row: the arrow passing through, the step's box, or
     the lifeline alone. -->
<xsl:template name="cell">
  <xsl:param name="p"/><xsl:param name="target"/><xsl:param name="arrow"/>
  <xsl:param name="kind"/><xsl:param name="colour"/><xsl:param name="label"/>
  <xsl:choose>
    <xsl:when test="$arrow and $p &lt; $target"><td class="l a"></td></xsl:when>
    <xsl:when test="$p = $target">
      <td>
        <xsl:attribute name="class">l<xsl:if test="$arrow"> a1</xsl:if></xsl:attribute>
        <xsl:if test="$arrow and $kind = 'chk'"><span class="ah">&#9654;</span></xsl:if>
        <xsl:call-template name="box"><xsl:with-param name="kind" select="$kind"/><xsl:with-param name="colour" select="$colour"/><xsl:with-param name="label" select="$label"/></xsl:call-template>
      </td>
    </xsl:when>
    <xsl:otherwise><td class="l"></td></xsl:otherwise>
  </xsl:choose>
</xsl:template>

<xsl:template name="box">
  <xsl:param name="kind"/><xsl:param name="colour"/><xsl:param name="label"/>
  <span class="box {$kind}" style="background:#{$colour}" title="{$kind} {$label}"><i><xsl:value-of select="$kind"/></i><xsl:value-of select="$label"/></span>
</xsl:template>

<!-- A colour of the objects list: six hexadecimal digits, else neutral. -->
<xsl:template name="colour">
  <xsl:param name="c"/>
  <xsl:choose>
    <xsl:when test="string-length($c) = 6 and translate($c, $hex-digits, '') = ''"><xsl:value-of select="$c"/></xsl:when>
    <xsl:otherwise><xsl:value-of select="$neutral"/></xsl:otherwise>
  </xsl:choose>
</xsl:template>

<!-- A record written back as the log has it: values escaped the way the
     engine writes them, character data as it stood. -->
<xsl:template match="*" mode="xml">
  <xsl:text>&lt;</xsl:text><xsl:value-of select="name()"/>
  <xsl:for-each select="@*">
    <xsl:text> </xsl:text><xsl:value-of select="name()"/><xsl:text>="</xsl:text>
    <xsl:call-template name="escape-value"><xsl:with-param name="s" select="string(.)"/></xsl:call-template>
    <xsl:text>"</xsl:text>
  </xsl:for-each>
  <xsl:choose>
    <xsl:when test="node()">
      <xsl:text>&gt;</xsl:text>
      <xsl:apply-templates select="node()" mode="xml"/>
      <xsl:text>&lt;/</xsl:text><xsl:value-of select="name()"/><xsl:text>&gt;</xsl:text>
    </xsl:when>
    <xsl:otherwise><xsl:text>/&gt;</xsl:text></xsl:otherwise>
  </xsl:choose>
</xsl:template>

<xsl:template match="text()" mode="xml">
  <xsl:variable name="a">
    <xsl:call-template name="replace"><xsl:with-param name="s" select="."/><xsl:with-param name="from" select="'&amp;'"/><xsl:with-param name="to" select="'&amp;amp;'"/></xsl:call-template>
  </xsl:variable>
  <xsl:call-template name="replace"><xsl:with-param name="s" select="$a"/><xsl:with-param name="from" select="'&lt;'"/><xsl:with-param name="to" select="'&amp;lt;'"/></xsl:call-template>
</xsl:template>

<xsl:template match="comment() | processing-instruction()" mode="xml"/>

<!-- An attribute value escaped as the engine's writer does it. -->
<xsl:template name="escape-value">
  <xsl:param name="s"/>
  <xsl:choose>
    <xsl:when test="translate($s, concat('&amp;&lt;&gt;&quot;&#10;&#13;', $apos), '') = $s"><xsl:value-of select="$s"/></xsl:when>
    <xsl:otherwise>
      <xsl:variable name="a"><xsl:call-template name="replace"><xsl:with-param name="s" select="$s"/><xsl:with-param name="from" select="'&amp;'"/><xsl:with-param name="to" select="'&amp;amp;'"/></xsl:call-template></xsl:variable>
      <xsl:variable name="b"><xsl:call-template name="replace"><xsl:with-param name="s" select="$a"/><xsl:with-param name="from" select="'&lt;'"/><xsl:with-param name="to" select="'&amp;lt;'"/></xsl:call-template></xsl:variable>
      <xsl:variable name="c"><xsl:call-template name="replace"><xsl:with-param name="s" select="$b"/><xsl:with-param name="from" select="'&gt;'"/><xsl:with-param name="to" select="'&amp;gt;'"/></xsl:call-template></xsl:variable>
      <xsl:variable name="d"><xsl:call-template name="replace"><xsl:with-param name="s" select="$c"/><xsl:with-param name="from" select="'&quot;'"/><xsl:with-param name="to" select="'&amp;quot;'"/></xsl:call-template></xsl:variable>
      <xsl:variable name="e"><xsl:call-template name="replace"><xsl:with-param name="s" select="$d"/><xsl:with-param name="from" select="$apos"/><xsl:with-param name="to" select="'&amp;apos;'"/></xsl:call-template></xsl:variable>
      <xsl:variable name="f"><xsl:call-template name="replace"><xsl:with-param name="s" select="$e"/><xsl:with-param name="from" select="'&#10;'"/><xsl:with-param name="to" select="'&amp;#xA;'"/></xsl:call-template></xsl:variable>
      <xsl:call-template name="replace"><xsl:with-param name="s" select="$f"/><xsl:with-param name="from" select="'&#13;'"/><xsl:with-param name="to" select="'&amp;#xD;'"/></xsl:call-template>
    </xsl:otherwise>
  </xsl:choose>
</xsl:template>

<xsl:template name="replace">
  <xsl:param name="s"/><xsl:param name="from"/><xsl:param name="to"/>
  <xsl:choose>
    <xsl:when test="contains($s, $from)">
      <xsl:value-of select="substring-before($s, $from)"/><xsl:value-of select="$to"/>
      <xsl:call-template name="replace"><xsl:with-param name="s" select="substring-after($s, $from)"/><xsl:with-param name="from" select="$from"/><xsl:with-param name="to" select="$to"/></xsl:call-template>
    </xsl:when>
    <xsl:otherwise><xsl:value-of select="$s"/></xsl:otherwise>
  </xsl:choose>
</xsl:template>

</xsl:stylesheet>
