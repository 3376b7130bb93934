/*
 * Holds the workbook XML scanner to what Qt's stream reader makes of the same bytes. Both turn a
 * document into one line of trace text and the tests compare these lines, so no expected result is
 * written next to the shared documents. The scanner is then fed the same documents in small pieces
 * and compared with its own reading in one piece. Separate tests cover what such a comparison
 * leaves out: the wording of errors and the size limit.
 */
#include "core/intake/spreadsheet_importer_xml.h"

#include "xml_trace.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using namespace kestrova;
using kestrova::test::qt_trace;
using kestrova::test::scanner_trace;
using ::testing::HasSubstr;

namespace {

const char* const MAIN = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";

QByteArray with_main(const char* body) { return QByteArray("<w xmlns=\"") + MAIN + "\">" + body + "</w>"; }

// Documents read the same by both readers, well-formed or not.
const QByteArray DOCUMENTS[] = {
    // well-formed
    "<a/>",
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<a>x</a>\n",
    "\xEF\xBB\xBF<?xml version='1.0'?><a/>",
    "<!-- before --><?pi data?><a><!--in--><?p?>t<![CDATA[<c>&amp;]]>u</a><!-- after -->\n",
    "<a b=\"1\" c='two' d=\"&lt;&amp;&gt;&quot;&apos;&#65;&#x42;&#x1F375;\"/>",
    "<a b=\" x\ty\nz\r\nw \"/>",
    "<a>line\r\nnext\rlast\n</a>",
    "<a>&#13;&#x9;&lt;b&gt; &amp; \"q\" 'a' ]] > </a>",
    "<a   >  <b\n/>\t</a   >",
    "<p:a xmlns:p=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" p:x=\"1\" y=\"2\"><p:b/><c/></p:a>",
    "<a xmlns=\"http://purl.oclc.org/ooxml/spreadsheetml/main\"><b xmlns=\"\"><c/></b><d/></a>",
    "<a xmlns:r=\"http://purl.oclc.org/ooxml/officeDocument/relationships\"><b r:id=\"rId1\" xml:space=\"preserve\"/></a>",
    "<a xmlns:x=\"urn:1\"><x:b xmlns:x=\"http://schemas.openxmlformats.org/package/2006/relationships\"/><x:c/></a>",
    "<caf\xC3\xA9 \xE6\x97\xA5=\"\xF0\x9F\x8D\xB5\">\xD8\xB4\xD8\xA7\xD9\x8A e\xCC\x81</caf\xC3\xA9>",
    "<_a-b.c9/>",
    "<a>\xEF\xBF\xBD</a>",
    // not well-formed
    "",
    "   ",
    "<a>",
    "<a></b>",
    "<a><b></a></b>",
    "<a/><b/>",
    "text<a/>",
    "<a/>text",
    "<a b=1/>",
    "<a b=\"1\" b=\"2\"/>",
    "<a b=\"1\"c=\"2\"/>",
    "<a b=\"<\"/>",
    "<a b/>",
    "<a>&unknown;</a>",
    "<a>&#0;</a>",
    "<a>&#xD800;</a>",
    "<a>&#x110000;</a>",
    "<a>&#xFFFE;</a>",
    "<a>&#;</a>",
    "<a>& amp;</a>",
    "<a>&amp</a>",
    "<a>]]></a>",
    "<a>\x01</a>",
    "<a>\xC3</a>",
    "<a>\xC0\x80</a>",
    "<a>\xED\xA0\x80</a>",
    "<a>\xEF\xBF\xBF</a>",
    "<a>\xF4\x90\x80\x80</a>",
    "<a>\x80</a>",
    "<1a/>",
    "<-a/>",
    "<a:b:c xmlns:a=\"urn:1\"/>",
    "<p:a/>",
    "<a xmlns:p=\"\"/>",
    "<a><!-- a -- b --></a>",
    "<a><!-- open</a>",
    "<a><![CDATA[open</a>",
    "<![CDATA[x]]><a/>",
    "<a><?xml version=\"1.0\"?></a>",
    "<a><?p:i data?></a>",
    "<a\xEF\xBB\xBF/>",
    " <?xml version=\"1.0\"?><a/>",
    "<?xml encoding=\"UTF-8\"?><a/>",
    "<?xml version=\"1.1\"?><a/>",
    "<?xml version=\"1.0\" standalone=\"maybe\"?><a/>",
    "<?xml version=\"1.0\" encoding=\"\"?><a/>",
    "<?xml version=\"1.0\" encoding=\"8bit\"?><a/>",
    "<a><!DOCTYPE a></a>",
    "<!DOCTYPE a [<!ENTITY e \"x\">]><a>&e;</a>",
    "<a></a ",
    "<a>< b/></a>",
    "<a/ >",
    "</a>",
};

// A refusal counts as agreement only if it is an XmlError: Qt's trace says plain "error", while
// the scanner's trace adds the kind for others, so a SizeLimitError here would fail.
TEST(XmlScanner, ReadsDocumentsAsQtDoes) {
    for (const QByteArray& doc : DOCUMENTS) {
        const std::string expected = qt_trace(doc);
        EXPECT_EQ(scanner_trace(doc), expected) << doc.toStdString();
    }
    for (const char* body : {"<row><c r=\"A1\" t=\"s\"><v>0</v></c></row>", "<x:y xmlns:x=\"urn:z\"/>"}) {
        const QByteArray doc = with_main(body);
        EXPECT_EQ(scanner_trace(doc), qt_trace(doc)) << body;
    }
}

TEST(XmlScanner, PiecesOfAnySizeReadAlike) {
    for (const QByteArray& doc : DOCUMENTS) {
        const std::string whole = scanner_trace(doc);
        // A piece of one byte splits tags, entities, CR LF pairs and multi-byte characters in the
        // middle, so the scanner has to carry its state from one feed to the next.
        for (std::size_t piece : {1, 2, 3, 7}) EXPECT_EQ(scanner_trace(doc, piece), whole) << doc.toStdString() << " / " << piece;
    }
}

TEST(XmlScanner, DtdIsNamedAndTheRestIsLocated) {
    struct Case {
        QByteArray doc;
        const char* text;
    };
    // Columns count characters, not bytes: in the third document a blank, c, a, f, é and a blank
    // fill columns 1 to 6, so the control character is at 7, although it is the eighth byte of its
    // line.
    const Case cases[] = {
        {"<!DOCTYPE a SYSTEM \"file:///etc/passwd\"><a/>", "declares a DTD"},
        {"<a>\n<b>\n</a>", "line 3, column 1"},
        {"<a>\n caf\xC3\xA9 \x01</a>", "line 2, column 7"},
        {"<a>", "part.xml"},
    };
    for (const Case& c : cases) {
        // Declines text, yet the control character inside text still has to be reported, so the
        // checks must not depend on wants_text().
        struct Null {
            void start(xlsx::Ns, std::string_view, const xlsx::XmlAttributes&) {}
            void end() {}
            bool wants_text() const { return false; }
            void text(std::string_view) {}
        } handler;
        try {
            xlsx::XmlScanner scanner(QStringLiteral("part.xml"));
            scanner.feed(c.doc.constData(), std::size_t(c.doc.size()), handler);
            scanner.finish(handler);
            ADD_FAILURE() << "accepted " << c.doc.toStdString();
        } catch (const Error& e) {
            EXPECT_EQ(e.kind(), "XmlError");
            EXPECT_THAT(e.message().toStdString(), HasSubstr(c.text));
        }
    }
}

TEST(XmlScanner, LongRunsAreBounded) {
    // The blanks stay 16 bytes under the limit and must come back whole; the runs below exceed it
    // by 16. Comparing inside EXPECT_TRUE keeps a failure from printing the whole run.
    const QByteArray room(int(xlsx::MAX_XML_TOKEN) - 16, ' ');
    EXPECT_TRUE(scanner_trace("<a>" + room + "</a>", 1 << 16) == "<|a>[" + room.toStdString() + "]</>");
    const QByteArray run(int(xlsx::MAX_XML_TOKEN) + 16, 'x');
    EXPECT_TRUE(scanner_trace("<a>" + run + "</a>", 1 << 16) == "error SizeLimitError");
    // The limit holds for attribute values and comments too, and for text that goes on with an
    // entity reference.
    for (const QByteArray& doc : {"<a b=\"" + run + "\"/>", "<a><!--" + run + "--></a>", "<a>" + run + "&amp;</a>"})
        EXPECT_TRUE(scanner_trace(doc, 1 << 16) == "error SizeLimitError") << doc.left(10).toStdString();
}

}  // namespace
