/*
 * Runs the file and XML verbs through a test server, from the request message to the recorded
 * response. The file tests share a fixture that builds a temporary folder with pages, a file
 * outside the web folder and symbolic links, and points the process-wide web folder at it. The XML
 * test lets three nouns work on one document on disk, so that a change made through one is read
 * back through another. Requests go in one at a time, and responses are read by index in the order
 * of the requests.
 */
#include "commandserver.h"
#include "commandtestsupport.h"
#include "common/twebfolder.h"
#include "xml/txmlfiledoc.h"

#include <gtest/gtest.h>

#include <unistd.h>

namespace {
class FileVerbTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        _root = makeTempFolder();
        _web = _root + "/web";
        ::mkdir(_web.c_str(), 0755);
        ::mkdir((_web + "/css").c_str(), 0755);
        // The length of this content, 7 bytes, is what the read at the end of the link test
        // expects.
        writeFile(_web + "/index.htm", "<html/>");
        writeFile(_web + "/css/a.css", "a{}");
        writeFile(_root + "/secret.txt", "secret");
        // The three links cover a file outside the web folder, the folder above it and a page
        // inside it. They are asserted because the refusals tested later would mean nothing if a
        // link were missing.
        ASSERT_EQ(0, ::symlink((_root + "/secret.txt").c_str(), (_web + "/out.txt").c_str()));
        ASSERT_EQ(0, ::symlink(_root.c_str(), (_web + "/up").c_str()));
        ASSERT_EQ(0, ::symlink((_web + "/index.htm").c_str(), (_web + "/in.htm").c_str()));
        TWebFolder::setPath(_web);
    }
    void TearDown() override
    {
        // The path is process-wide, so it is reset before the folder goes; later tests would
        // otherwise inherit a path that no longer exists.
        TWebFolder::setPath(std::string());
        removeFolder(_root);
    }

    std::string _root;
    std::string _web;
};

// Every call builds a new document object on the same path, whichever noun asks, so nouns that
// share the factory share one file.
class StoreFactory : public TIfCommand::XMLNoun::StorageFactory
{
public:
    explicit StoreFactory(const std::string& path) : _path(path) {}
    std::shared_ptr<TXMLStorage> create(TIfCommand::XMLNoun&) override
    {
        return std::make_shared<TXMLFileDoc>(_path, false);
    }

private:
    std::string _path;
};
}

TEST_F(FileVerbTest, LocalPathsStayInsideTheWebFolder)
{
    // Each row pairs a URL with its local path, where an empty result means refused. The query is
    // cut off, so "/TFile/index.htm?x=1" gives the path of index.htm. The last row needs its
    // explicit length of 34, which is 16 characters, the NUL and 17 more; without it the string
    // would end at the NUL and be a plain page URL.
    const struct { std::string url; std::string expected; } table[] = {
        {"/TFile/index.htm?x=1", _web + "/index.htm"},
        {"/TFile/27/css/a.css", _web + "/27/css/a.css"},   // missing files are the transport's concern
        {"/TFile/css/a.css", _web + "/css/a.css"},
        {"/TFile/in.htm", _web + "/in.htm"},
        {"/TFile/../secret.txt", ""},
        {"/TFile/css/../../secret.txt", ""},
        {"/TFile/..", ""},
        {"/TFile/css/..\\..\\secret.txt", ""},
        // Nothing is looked up on disk: the verb's own open refuses links and folders.
        {"/TFile/out.txt", _web + "/out.txt"},
        {"/TFile/up/secret.txt", _web + "/up/secret.txt"},
        {"/TFile/", ""},                            // the folder itself is no file
        {"/TFile/css/", ""},
        {"/TFile/./index.htm", ""},
        {"/TFile", ""},
        {"/Other/index.htm", ""},
        {"/TFile/" + std::string(6000, 'a'), ""},
        {std::string("/TFile/index.htm\0/../../secret.txt", 34), ""},
    };
    for (const auto& row : table)
        EXPECT_EQ(row.expected, TIfCommand::TGetFile::toLocalPath(row.url)) << row.url;
}

TEST_F(FileVerbTest, TheVerbServesFilesRefusesOthersAndWritesTheScript)
{
    std::vector<RecordingVerb::Call> calls;
    // The server keeps a raw pointer to this noun, so it is declared first and destroyed last.
    TIfCommand::Noun files;
    TestServer server(1, [&](TestServer& s) {
        s.addNoun("/TFile/...", &files);
        s.addVerb("/TFile/...", new TIfCommand::TGetFile([] { return std::string("tmStMP('5');"); }));
    });
    server.receive(*parse("<TMsg><TReq Type=\"/TFile/index.htm?v=2\" Method=\"GET\"/></TMsg>"));
    server.receive(*parse("<TMsg><TReq Type=\"/TFile/../secret.txt\" Method=\"GET\"/></TMsg>"));
    // The fixture has no js folder: this answer comes from the callback given to the verb, not
    // from disk.
    server.receive(*parse("<TMsg><TReq Type=\"/TFile/js/pPaO.js\" Method=\"GET\"/></TMsg>"));
    server.receive(*parse("<TMsg><TReq Type=\"/TFile\" Method=\"GET\"/></TMsg>"));
    // An assertion rather than an expectation, because the lines below index the responses.
    ASSERT_EQ(4u, server.responseCount());

    EXPECT_EQ(200, server.response(0).getStatus(0));
    EXPECT_EQ(TResponse::ReplyFile, server.response(0).getReplyKind());
    // For a file reply the text is the local path, not the content of the file.
    EXPECT_EQ(_web + "/index.htm", server.response(0).getText());

    // The "..." node matches whatever follows "/TFile/", dots included, so this request does reach
    // the verb, and the verb refuses it.
    EXPECT_EQ(404, server.response(1).getStatus(0));
    EXPECT_EQ(TResponse::ReplyXML, server.response(1).getReplyKind());

    EXPECT_EQ(TResponse::ReplyText, server.response(2).getReplyKind());
    EXPECT_EQ("tmStMP('5');", server.response(2).getText());

    // "/TFile" ends at the node above "...", which holds no verb, so the tree itself answers 404.
    EXPECT_EQ(404, server.response(3).getStatus(0));
}

// The verb opens the file itself, without following links, and hands the
// opened file on: a link below the pages' folder is refused, wherever it leads.
TEST_F(FileVerbTest, TheVerbOpensRegularFilesAndRefusesLinksAndFolders)
{
    TIfCommand::Noun files;
    TestServer server(1, [&](TestServer& s) {
        s.addNoun("/TFile/...", &files);
        s.addVerb("/TFile/...", new TIfCommand::TGetFile([] { return std::string("tmStMP('5');"); }));
    });
    // The last column tells whether the response carries an open descriptor. A missing file is the
    // mixed case: status 200 with the path but no descriptor, which leaves the 404 to the
    // transport.
    const struct { const char* url; int status; bool opened; } table[] = {
        {"/TFile/index.htm", 200, true},
        {"/TFile/css/a.css", 200, true},
        {"/TFile/missing.htm", 200, false},   // the transport's 404
        {"/TFile/out.txt", 404, false},       // a link that leads out
        {"/TFile/up/secret.txt", 404, false}, // through a linked folder
        {"/TFile/in.htm", 404, false},        // a link that stays inside is no page either
        {"/TFile/css", 404, false},           // a folder
    };
    for (const auto& row : table) {
        // Responses are numbered from 0, so the count before the request is the index of its
        // answer.
        const std::size_t before = server.responseCount();
        server.receive(*parse(std::string("<TMsg><TReq Type=\"") + row.url + "\" Method=\"GET\"/></TMsg>"));
        ASSERT_EQ(before + 1, server.responseCount()) << row.url;
        TResponse& response = server.response(before);
        EXPECT_EQ(row.status, response.getStatus(0)) << row.url;
        EXPECT_EQ(row.opened, response.getFileDescriptor() >= 0) << row.url;
        if (row.status == 200) {
            EXPECT_EQ(TResponse::ReplyFile, response.getReplyKind()) << row.url;
        }
    }
    // What was opened is what is read, whatever the path names afterwards.
    server.receive(*parse("<TMsg><TReq Type=\"/TFile/index.htm\" Method=\"GET\"/></TMsg>"));
    TResponse& opened = server.response(server.responseCount() - 1);
    ASSERT_GE(opened.getFileDescriptor(), 0);
    // Unlinking removes the name only; the file itself lives on while the descriptor is open. The
    // name is then reused for a link to the secret file, so a second open by path would read the
    // wrong content.
    ASSERT_EQ(0, ::unlink((_web + "/index.htm").c_str()));
    ASSERT_EQ(0, ::symlink((_root + "/secret.txt").c_str(), (_web + "/index.htm").c_str()));
    // Zeroed and read with one byte to spare, so the text stays terminated for the string
    // comparison.
    char buffer[32] = {};
    EXPECT_EQ(7, ::pread(opened.getFileDescriptor(), buffer, sizeof(buffer) - 1, 0));
    EXPECT_STREQ("<html/>", buffer);
}

TEST_F(FileVerbTest, DefaultWebFolderIsBelowTheCurrentDirectory)
{
    // Drops the path set by the fixture, so that the default applies.
    TWebFolder::setPath(std::string());
    char old[4096];
    ASSERT_NE(nullptr, ::getcwd(old, sizeof old));
    ASSERT_EQ(0, ::chdir(_root.c_str()));
    const std::string local = TIfCommand::TGetFile::toLocalPath("/TFile/index.htm?x=1");
    // The working directory belongs to the whole process, so it is restored before the result is
    // checked and before teardown removes the folder.
    ASSERT_EQ(0, ::chdir(old));
    EXPECT_EQ(_root + "/web/index.htm", local);
}

TEST(XmlVerbs, ReadWriteAddAndDeleteThroughAStore)
{
    const std::string folder = makeTempFolder();
    const std::string path = folder + "/doc.xml";
    writeFile(path, "<Doc><Options><Run>1</Run></Options><List/></Doc>");
    auto factory = std::make_shared<StoreFactory>(path);
    // The nouns cover the options, the list and the whole document, and like any raw noun they
    // must outlive the server declared after them.
    TIfCommand::XMLNoun options(factory, "/Doc/Options", "/TMsg/TReq");
    TIfCommand::XMLNoun list(factory, "/Doc/List", "/TMsg/TReq");
    TIfCommand::XMLNoun whole(factory, "/", "/TMsg/TReq");
    TestServer server(0, [&](TestServer& s) {
        s.addNoun("/Options", &options);
        s.addVerb("/Options", new TIfCommand::TGetXML());
        s.addVerb("/Options", new TIfCommand::TSetXML("PUT"));
        s.addNoun("/List", &list);
        s.addVerb("/List", new TIfCommand::TAddXML());
        s.addNoun("/Doc", &whole);
        s.addVerb("/Doc", new TIfCommand::TGetXML());
        s.addVerb("/Doc", new TIfCommand::TDeleteXML());
    });

    // The order matters, as each request works on what the previous ones left. Responses 0 to 2
    // belong to the options, 3 to the list and 4 to 7 to the whole document.
    server.receive(*parse("<TMsg><TReq Type=\"/Options\" Method=\"GET\"/></TMsg>"));
    server.receive(*parse("<TMsg><TReq Type=\"/Options\" Method=\"PUT\"><Options><Run>0</Run></Options></TReq></TMsg>"));
    server.receive(*parse("<TMsg><TReq Type=\"/Options\" Method=\"PUT\"/></TMsg>"));
    server.receive(*parse("<TMsg><TReq Type=\"/List\" Method=\"POST\"><Item>x</Item></TReq></TMsg>"));
    server.receive(*parse("<TMsg><TReq Type=\"/Doc\" Method=\"GET\"/></TMsg>"));
    server.receive(*parse("<TMsg><TReq Type=\"/Doc\" Method=\"DELETE\"/></TMsg>"));
    server.receive(*parse("<TMsg><TReq Type=\"/Doc\" Method=\"DELETE\"/></TMsg>"));
    server.receive(*parse("<TMsg><TReq Type=\"/Doc\" Method=\"GET\"/></TMsg>"));
    ASSERT_EQ(8u, server.responseCount());

    EXPECT_EQ(200, server.response(0).getStatus(0));
    EXPECT_EQ("1", server.response(0).getValue("/TMsg/TRes/Options/Run"));
    EXPECT_EQ(200, server.response(1).getStatus(0));
    EXPECT_EQ(400, server.response(2).getStatus(0));        // no new content
    EXPECT_EQ(200, server.response(3).getStatus(0));
    EXPECT_EQ(200, server.response(4).getStatus(0));
    // The whole document shows both changes: Run went from 1 to 0 by the PUT, and the POST put
    // Item below List. The PUT without content left Run as it was.
    EXPECT_EQ("0", server.response(4).getValue("/TMsg/TRes/Doc/Options/Run"));
    EXPECT_EQ("x", server.response(4).getValue("/TMsg/TRes/Doc/List/Item"));
    EXPECT_EQ(200, server.response(5).getStatus(0));
    // The first DELETE succeeded, so the second one and the GET after it find nothing to work on
    // and end in 500.
    EXPECT_EQ(500, server.response(6).getStatus(0));
    EXPECT_EQ(500, server.response(7).getStatus(0));
    removeFolder(folder);
}

TEST(XmlVerbs, AGenericVerbOnAPlainNounIsABrokenRegistration)
{
    TIfCommand::Noun plain;
    TestServer server(0, [&](TestServer& s) {
        s.addNoun("/Plain", &plain);
        s.addVerb("/Plain", new TIfCommand::TGetXML());
    });
    // The XML verbs need an XMLNoun. The exception passes through the node and the listener,
    // neither of which catches it, so no response is sent.
    EXPECT_THROW(server.receive(*parse("<TMsg><TReq Type=\"/Plain\" Method=\"GET\"/></TMsg>")),
                 std::exception);
}
