/*
 * These tests fix the behaviour of TXMLDoc, the wrapper around a libxml2 document: parsing from a
 * buffer, queries and edits by XPath, copying or moving parts between documents, and logging. Most
 * of them parse a short text, act on it by path and compare either toString or single values.
 * Failures are expected to show up as empty answers, null or log lines rather than exceptions, so
 * TLogCapture on the class's logger is part of many checks. The name given to the constructor
 * matters throughout, as it names the empty root a document falls back to.
 */
#include "tlogcapture.h"
#include "xml/txmldoc.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {
const char* const DECL = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";

// The result of fromBuffer is dropped, so a text that does not parse would show up in a test as a
// document with an empty Root element.
std::unique_ptr<TXMLDoc> parse(const std::string& text)
{
    auto doc = std::make_unique<TXMLDoc>("Root");
    doc->fromBuffer(text.c_str(), static_cast<int>(text.size()));
    return doc;
}
}

TEST(TXMLDoc, EmptyDocumentIsMadeLazilyWithTheRootTag)
{
    TXMLDoc doc("TMsg");
    EXPECT_EQ(doc.toString(), std::string(DECL) + "<TMsg/>\n");
    EXPECT_EQ(doc.rootName(), "TMsg");
}

TEST(TXMLDoc, PathMatchingTwoNodesCountsAsNoneForSingleNodeOperations)
{
    // With two A elements the path is ambiguous, so the single-node calls act as if nothing
    // matched: getValue answers empty, exists is false and setValue changes neither. The calls for
    // many nodes see both, and an index such as A[2] makes the path unique again.
    auto doc = parse("<R><A>1</A><A>2</A></R>");
    EXPECT_EQ(doc->getValue("/R/A"), "");
    EXPECT_FALSE(doc->exists("/R/A"));
    doc->setValue("/R/A", "changed");
    EXPECT_EQ(doc->count("/R/A"), 2);
    std::vector<std::string> values;
    doc->getValues("/R/A", values);
    EXPECT_EQ(values, (std::vector<std::string>{"1", "2"}));
    EXPECT_EQ(doc->getValue("/R/A[2]"), "2");
}

TEST(TXMLDoc, FromBufferOfLengthZeroKeepsTheDocument)
{
    auto doc = parse("<R><A>1</A></R>");
    // A length of zero is answered with 0 before the document is touched, so the old content
    // survives although the pointer holds valid XML.
    EXPECT_EQ(doc->fromBuffer("<X/>", 0), 0);
    EXPECT_EQ(doc->getValue("/R/A"), "1");
}

TEST(TXMLDoc, MalformedTextLogsAndLeavesAnEmptyRoot)
{
    TLogCapture log("Zorbel.RT.XMLC");
    TXMLDoc doc("Root");
    const char* text = "<R><A>1</R>";
    // The return value is the given length, 11 for this text, even though parsing fails. It can't
    // be used to tell success from failure; the log line and the empty root do that.
    EXPECT_EQ(doc.fromBuffer(text, static_cast<int>(std::strlen(text))), 11);
    EXPECT_NE(log.all().find("error reading from buffer of size 11, <R><A>1</R>"), std::string::npos);
    EXPECT_EQ(doc.toString(), std::string(DECL) + "<Root/>\n");
}

TEST(TXMLDoc, QuietParseTellsWellFormedTextAndLogsNothing)
{
    TLogCapture log("Zorbel.RT.XMLC");
    TXMLDoc doc("Root");
    // sizeof counts the written NUL and the one the literal adds, so the given length covers two
    // bytes past the closing tag. They must not make the text count as malformed.
    const char good[] = "<A>secret</A>\0";
    EXPECT_TRUE(doc.parseQuietly(good, sizeof good));
    EXPECT_EQ(doc.getValue("/"), "secret");
    // A failed quiet parse does not keep the earlier document: the A element read above is gone,
    // and toString shows the empty root named by the constructor.
    const char* bad = "<A>secret</B>";
    EXPECT_FALSE(doc.parseQuietly(bad, std::strlen(bad)));
    EXPECT_FALSE(doc.parseQuietly("", 0));
    EXPECT_TRUE(log.lines().empty()) << log.all();
    EXPECT_EQ(doc.toString(), std::string(DECL) + "<Root/>\n");
}

TEST(TXMLDoc, FromBufferNeverReadsPastTheGivenLength)
{
    // No NUL inside the given length: only those bytes are parsed.
    const char buffer[] = {'<', 'A', '/', '>', 'j', 'u', 'n', 'k'};
    TXMLDoc doc("Root");
    EXPECT_EQ(doc.fromBuffer(buffer, 4), 4);
    EXPECT_EQ(doc.rootName(), "A");
    // A NUL before the length ends the text, as a transport's trailing NUL does.
    const char withNul[] = "<B/>\0<C/>";
    doc.fromBuffer(withNul, sizeof withNul);
    EXPECT_EQ(doc.rootName(), "B");
}

TEST(TXMLDoc, RemovingTheRootGivesAFreshEmptyRoot)
{
    auto doc = parse("<R><A>1</A></R>");
    doc->remove("/");
    // The path "/" stands for the root element here. After its removal the new root takes the
    // constructor's name, Root, and not the R of the parsed text.
    EXPECT_EQ(doc->toString(), std::string(DECL) + "<Root/>\n");
    doc = parse("<R><A>1</A><B/></R>");
    doc->remove("/R/A");
    EXPECT_EQ(doc->toString(), std::string(DECL) + "<R><B/></R>\n");
}

TEST(TXMLDoc, CachedContextFollowsAReplacedDocument)
{
    auto doc = parse("<R><A>1</A></R>");
    // This first query matters: it gives the document a chance to set up its XPath context on the
    // old tree. If that context outlived fromBuffer, the next count would work on a tree that has
    // been replaced instead of finding three elements.
    EXPECT_EQ(doc->count("/R/A"), 1);
    const std::string other = "<R><A>x</A><A>y</A><A>z</A></R>";
    doc->fromBuffer(other.c_str(), static_cast<int>(other.size()));
    EXPECT_EQ(doc->count("/R/A"), 3);
    std::vector<std::string> values;
    doc->getValues("/R/A", values);
    EXPECT_EQ(values, (std::vector<std::string>{"x", "y", "z"}));
}

TEST(TXMLDoc, ChildNameSkipsTextAndWarnsWithoutElements)
{
    TLogCapture log("Zorbel.RT.XMLC");
    auto doc = parse("<R><A>text</A><B>t<C/></B></R>");
    EXPECT_EQ(doc->childName("/R"), "A");
    EXPECT_EQ(doc->childName("/R/B"), "C");
    EXPECT_EQ(doc->childName("/R/A"), "");
    EXPECT_NE(log.all().find("node has no element children"), std::string::npos);
}

TEST(TXMLDoc, CloneEqualsAndDifferencesDoNot)
{
    auto doc = parse("<R a=\"1\"><A>1</A><B/></R>");
    auto copy = doc->clone();
    EXPECT_TRUE(doc->equals(*copy));
    copy->setValue("/R/A", "2");
    EXPECT_FALSE(doc->equals(*copy));
    // The same children in another order do not count as equal, so equals compares the sequence of
    // nodes and not just their set.
    auto reordered = parse("<R a=\"1\"><B/><A>1</A></R>");
    EXPECT_FALSE(doc->equals(*reordered));
}

TEST(TXMLDoc, GetCopyVariants)
{
    auto doc = parse("<R><L><A>1</A><B>2</B><C>3</C></L></R>");
    // With true as second argument the children of L are taken without L itself, and the third
    // argument names a root to hold them all.
    auto renamed = doc->getCopy("/R/L", true, "New");
    ASSERT_TRUE(renamed);
    EXPECT_EQ(renamed->toString(), std::string(DECL) + "<New><A>1</A><B>2</B><C>3</C></New>\n");
    auto whole = doc->getCopy("/R/L", false);
    ASSERT_TRUE(whole);
    EXPECT_EQ(whole->rootName(), "L");
    // Without a name for a new root only one child can become the root of the copy, so the first
    // one is taken and B and C are left out.
    auto first = doc->getCopy("/R/L", true);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->toString(), std::string(DECL) + "<A>1</A>\n");
    EXPECT_FALSE(doc->getCopy("/R/Missing", false));
    // The path finds a text node, which has no children to take, so the result is null just as for
    // a path that matches nothing.
    EXPECT_FALSE(doc->getCopy("/R/L/A/text()", true));
}

TEST(TXMLDoc, SubDocumentsAreCopiedIn)
{
    auto doc = parse("<TMsg><TReq><Old/></TReq></TMsg>");
    auto part = parse("<Body><X>1</X></Body>");
    // The copy takes the place of Old itself. As part is copied and not consumed, it can be added
    // again below, which gives two Body elements.
    doc->setSubXml("/TMsg/TReq/Old", *part);
    EXPECT_EQ(doc->getValue("/TMsg/TReq/Body/X"), "1");
    doc->addSubXml("/TMsg/TReq", *part);
    EXPECT_EQ(doc->count("/TMsg/TReq/Body"), 2);
    // With true as last argument the element at the path stays and the new part becomes its first
    // element child; without it TReq itself would be replaced.
    doc->setSubXml("/TMsg/TReq", *parse("<First/>"), true);
    EXPECT_EQ(doc->childName("/TMsg/TReq"), "First");

    TXMLDoc empty("Root");
    // This document has had no content yet. Setting at "/" still works, and the copied root takes
    // over completely, so the name Root disappears.
    empty.setSubXml("/", *part);
    EXPECT_EQ(empty.rootName(), "Body");
}

namespace {
// The document's text as written without a named encoding: it shows the
// declaration's fields the document itself carries.
std::string plainDump(TXMLDoc& doc)
{
    xmlChar* buffer = nullptr;
    int size = 0;
    // libxml2 allocates the buffer and leaves it to the caller, so the text is copied into a
    // string before xmlFree.
    xmlDocDumpMemory(doc.doc(), &buffer, &size);
    std::string text(reinterpret_cast<const char*>(buffer), static_cast<size_t>(size));
    xmlFree(buffer);
    return text;
}
}

TEST(TXMLDoc, ARootMovedInIsWhatACopiedRootGivesAlsoUnderLaterEdits)
{
    // Apart from the plain first one, each text varies something that is easily lost or kept by
    // mistake when only the root changes documents: encoding and standalone flag, version, nodes
    // before or after the root, an internal entity, namespaces and xml:id, white space and CDATA,
    // and a root with a different name.
    const char* const texts[] = {
        "<TMsg><TReq Type='x'><Contacts><Contact><FirstName>A &amp; B</FirstName></Contact></Contacts></TReq></TMsg>",
        "<?xml version='1.0' encoding='ISO-8859-1' standalone='yes'?><TMsg><TReq><A>ab</A></TReq></TMsg>",
        "<?xml version='1.1'?><TMsg><TReq><A>1</A></TReq></TMsg>",
        "<!-- before --><TMsg><TReq><A>1</A></TReq></TMsg>",
        "<TMsg><TReq><A>1</A></TReq></TMsg><?after here?>",
        "<!DOCTYPE TMsg [<!ENTITY e 'val'>]><TMsg><TReq><A>&e;</A></TReq></TMsg>",
        "<TMsg xmlns:p='urn:x' xml:id='i1'><TReq><p:A xml:lang='en'>t</p:A></TReq></TMsg>",
        "<TMsg>\n <TReq>\n  <A>ab</A> <B><![CDATA[<x> & y]]></B>\n </TReq>\n</TMsg>",
        "<Other><TReq><A>1</A></TReq></Other>",
    };
    for (const char* text : texts) {
        SCOPED_TRACE(text);
        TXMLDoc copied("TMsg"), moved("TMsg");
        // Both targets first get a root with an attribute, so each replaces an existing root
        // rather than filling an empty document.
        copied.setAttribute("/", "V", "1.0");
        moved.setAttribute("/", "V", "1.0");
        std::unique_ptr<TXMLDoc> source = parse(text);
        copied.setSubXml("/", *source);
        std::unique_ptr<TXMLDoc> taken = parse(text);
        moved.moveRootFrom(*taken);
        EXPECT_EQ(moved.toString(), copied.toString());
        EXPECT_EQ(plainDump(moved), plainDump(copied));
        EXPECT_EQ(moved.getValue("/*/TReq/*[1]"), copied.getValue("/*/TReq/*[1]"));
        // What the source keeps: the same document, or none when it was moved.
        EXPECT_TRUE(taken->toString() == source->toString() || taken->toString() == std::string(DECL) + "<Root/>\n");
        for (TXMLDoc* doc : {&copied, &moved}) {
            // The same edits run on both documents, because a moved tree could look right and
            // still be tied to its source. The removal hits B in the text that has A and B; in the
            // others it hits New, which was added just before as the second child.
            doc->setAttribute("/", "Type", "/Contacts");
            doc->setValue("/*/TReq/*[1]", "changed");
            doc->addChild("/*/TReq", "New", "n");
            doc->remove("/*/TReq/*[2]");
        }
        EXPECT_EQ(moved.toString(), copied.toString());
        EXPECT_EQ(moved.count("//*"), copied.count("//*"));
    }
    // A source without a document gives what copying it gives.
    TXMLDoc copied("TMsg"), moved("TMsg"), none("Root"), none2("Root");
    copied.setSubXml("/", none);
    moved.moveRootFrom(none2);
    EXPECT_EQ(moved.toString(), copied.toString());
}

TEST(TXMLDoc, EditsByPath)
{
    auto doc = parse("<R><A/></R>");
    // addChild takes its text as XML content, so an ampersand has to be passed as an entity and is
    // read back as a plain one. setAttribute below takes the raw value, quotes and angle bracket
    // included.
    ASSERT_TRUE(doc->addChild("/R", "B", "x &amp; y"));
    EXPECT_EQ(doc->getValue("/R/B"), "x & y");
    doc->addNode("/R/A", "C");
    EXPECT_TRUE(doc->exists("/R/A/C"));
    EXPECT_TRUE(doc->setAttribute("/R/A", "k", "v\"'<"));
    EXPECT_EQ(doc->getAttribute("/R/A", "k"), "v\"'<");
    doc->removeAttribute("/R/A", "k");
    EXPECT_EQ(doc->getAttribute("/R/A", "k"), "");
    EXPECT_FALSE(doc->setAttribute("/R/None", "k", "v"));
    doc->setValue("/R/B", "new");
    EXPECT_EQ(doc->getValue("/R/B"), "new");
    doc->reset("Fresh");
    EXPECT_EQ(doc->toString(), std::string(DECL) + "<Fresh/>\n");
}

TEST(TXMLDoc, FailedPathsWarnAndNeverThrow)
{
    TLogCapture log("Zorbel.RT.XMLC");
    auto doc = parse("<R/>");
    EXPECT_EQ(doc->addChild("/Nope", "A", "1"), nullptr);
    EXPECT_NE(log.all().find("error finding node at /Nope"), std::string::npos);
    // This expression is valid but yields a number instead of nodes, while the next one does not
    // compile at all. Both count as 0, so a caller can't tell them from a path without matches.
    EXPECT_EQ(doc->count("count(/R)"), 0);
    EXPECT_EQ(doc->count("/R[["), 0);
    EXPECT_EQ(doc->getValue("/R[["), "");
    doc->remove("/R/Nope");
    EXPECT_NE(log.all().find("error deleting /R/Nope"), std::string::npos);
}

TEST(TXMLDoc, GetValuesAsDocuments)
{
    auto doc = parse("<R><E><K>1</K></E><E><K>2</K></E></R>");
    std::vector<std::shared_ptr<TXMLDoc>> parts;
    doc->getValues("/R/E", parts);
    ASSERT_EQ(parts.size(), 2u);
    // Each match becomes a document of its own with E as root, so the path starts at /E and no
    // longer at /R.
    EXPECT_EQ(parts[1]->getValue("/E/K"), "2");
}

TEST(TXMLDoc, SecretsAreMaskedWhenADocumentIsLogged)
{
    TLogCapture log("Zorbel.RT.XMLC");
    // The elements differ in spelling and form on purpose: Pwd and PWD in two cases, a secret
    // inside CDATA, one nested a level deeper and an empty one. Masking has to cover them all
    // while the e-mail address stays readable.
    auto doc = parse("<Login><Email>a@b.c</Email><Pwd>hunter2</Pwd><Sec><PWD>s2</PWD>"
                     "<Password><![CDATA[s3]]></Password><Nonce>s4</Nonce><NewPwd/></Sec></Login>");
    doc->dump();
    const std::string text = log.all();
    for (const char* secret : {"hunter2", "s2", "s3", "s4"})
        EXPECT_EQ(text.find(secret), std::string::npos) << secret;
    EXPECT_NE(text.find("<Pwd>***</Pwd>"), std::string::npos);
    // The address is the user's: only at DEBUG.
    EXPECT_TRUE(log.contains("a@b.c", "DEBUG")) << text;

    // Unparsable text that carries a password is masked as well.
    TXMLDoc broken("R");
    const char* bad = "<Login><Pwd>hunter2</Pwd>";
    broken.fromBuffer(bad, static_cast<int>(std::strlen(bad)));
    EXPECT_EQ(log.all().find("hunter2"), std::string::npos);
}

// A large text that does not parse is logged by its length and a masked
// beginning of at most 256 bytes, never whole.
TEST(TXMLDoc, AnUnparsableTextIsLoggedByItsLengthAndAMaskedBeginning)
{
    TLogCapture log("Zorbel.RT.XMLC");
    // The 100000 filler bytes push the last elements far behind the logged beginning, so they must
    // be missing because of the cut. The password in the attribute lies within the beginning and
    // must be missing because it is masked.
    const std::string bad = "<TMsg><TReq><Login Pwd=\"hunter2\" Email=\"a@b.c\">" + std::string(100000, 'x') +
                            "<Secret>tail-of-the-body</Secret><Pwd>s2";
    TXMLDoc broken("R");
    // The length includes the terminating NUL, and the logged size is expected to count it too.
    broken.fromBuffer(bad.c_str(), static_cast<int>(bad.size() + 1));
    const std::string text = log.all();
    ASSERT_NE(text.find("error reading from buffer"), std::string::npos);
    EXPECT_NE(text.find("of size " + std::to_string(bad.size() + 1) + ", <TMsg><TReq><Login Pwd=\"***\""),
              std::string::npos);
    for (const char* hidden : {"hunter2", "tail-of-the-body", "s2"})
        EXPECT_EQ(text.find(hidden), std::string::npos) << hidden;
    EXPECT_NE(text.find("xxx..."), std::string::npos);
    // The limit leaves room for the log message around the shortened text, but fails at once if
    // the filler is written in full.
    EXPECT_LT(text.size(), 400u);
}

// Outside bytes cannot forge a log line: newlines and control characters
// of an unparsable text are escaped.
TEST(TXMLDoc, AnUnparsableTextCannotForgeALogLine)
{
    TLogCapture log("Zorbel.RT.XMLC");
    const std::string bad = "<x>garbage\n2024-01-01 00:00:00 FATAL forged\r\x1b[2K\x7f";
    TXMLDoc broken("R");
    broken.fromBuffer(bad.c_str(), static_cast<int>(bad.size()));
    const std::string text = log.all();
    ASSERT_NE(text.find("<x>garbage\\n2024-01-01 00:00:00 FATAL forged\\r\\x1b[2K\\x7f"), std::string::npos)
        << text;
    // The escaped forms searched for above consist of printable characters such as a backslash and
    // an n, so a real control byte in a captured line means some part went out unescaped.
    for (const std::string& line : log.texts())
        EXPECT_EQ(line.find_first_of("\n\r\x1b\x7f"), std::string::npos) << line;
}

#include "xml/txmlparsermodule.h"

TEST(TXMLParserModule, InitialisesUnderItsName)
{
    TXMLParserModule module;
    EXPECT_STREQ(module.GetName(), "xml2 parser");
    EXPECT_TRUE(module.Initialize());
    module.Start();
    EXPECT_TRUE(module.IsStarted());
    // Termination cleans libxml2 up for the whole process, so it is left to
    // the end of the program.
}
