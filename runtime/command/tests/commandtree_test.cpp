/*
 * Checks how a URL path is matched against the command tree and how registration builds that tree.
 * One test hangs nodes together by hand and searches from the root; others register verbs and
 * nouns through a TestServer, whose constructor runs the registration. The order in which children
 * are added is part of the rules, since the first child that fits a segment takes it.
 */
#include "commandserver.h"
#include "commandtestsupport.h"
#include "common/tversion.h"
#include "tlogcapture.h"

#include <gtest/gtest.h>

namespace {
using Node = TIfCommand::Node;

Node* add(Node* parent, const char* name)
{
    Node* node = new Node(name);
    parent->addChild(node);
    return node;
}

// The root stands for the empty part before the leading slash, so that part is dropped and index 0
// names a child of the root.
std::vector<std::string> segmentsOf(const std::string& path)
{
    std::vector<std::string> segments = TIfCommand::CommandPath(path).segments();
    if (!segments.empty() && segments.front().empty())
        segments.erase(segments.begin());
    return segments;
}
}

// Login was added before "*", so "/Session/Login" reaches it while "/Session/7" falls to "*".
// Under Top the order is the other way round, and Hidden is never reached.
TEST(CommandTree, RouteMatching)
{
    Node root("root");
    Node* session = add(&root, "Session");
    Node* login = add(session, "Login");
    Node* sessionStar = add(session, "*");
    Node* contacts = add(sessionStar, "Contacts");
    Node* ping = add(contacts, "Ping");
    Node* top = add(&root, "Top");
    Node* topStar = add(top, "*");
    add(top, "Hidden");
    Node* a = add(&root, "A");
    Node* b = add(a, "B");
    Node* c = add(b, "C");
    Node* aStar = add(a, "*");
    Node* d = add(aStar, "D");
    Node* file = add(&root, "TFile");
    Node* rest = add(file, "...");
    add(file, "Late");

    const struct { const char* path; Node* expected; } table[] = {
        {"/Session/7/Contacts/Ping", ping},
        {"/Session/7/Contacts/", contacts},
        {"/Session/7/Contacts", contacts},
        {"/Session/7", sessionStar},
        {"/Session/Login", login},
        {"/Session/7/Unknown", nullptr},
        {"/Session/7/contacts", nullptr},        // case matters
        {"/Top/Hidden", topStar},                // "*" registered first hides the literal
        {"/A/B/C", c},
        {"/A/B/D", nullptr},                     // no backtracking to the later "*"
        {"/A/X/D", d},
        {"/TFile", file},
        {"/TFile/", file},
        {"/TFile/index.htm", rest},
        {"/TFile/Late", rest},                   // "..." registered first takes it
        {"/TFile/css/a/b.css", rest},
        {"/Nope", nullptr},
        {"", &root},
        {"/", &root},
    };
    for (const auto& row : table)
        EXPECT_EQ(row.expected, root.find(segmentsOf(row.path), 0, false)) << row.path;
}

TEST(CommandTree, RegistrationWalksTheTreeItBuilds)
{
    std::vector<RecordingVerb::Call> calls;
    TestServer server(0, [&](TestServer& s) {
        s.addVerb("/Session/*", new RecordingVerb("GET", 200, &calls));
        // "Login" is looked up in the tree as it stands, where "*" already takes it, so the POST
        // verb lands on the "*" node and no node named Login is made.
        s.addVerb("/Session/Login", new RecordingVerb("POST", 200, &calls));
        s.addVerb("/Exit/", new RecordingVerb("POST", 200, &calls));
    });
    TIfCommand::CommandListener* listener = server.getCommandListener();
    Node* star = listener->findNode("/Session/x", false);
    ASSERT_NE(nullptr, star);
    EXPECT_EQ("*", star->getName());
    EXPECT_EQ(star, listener->findNode("/Session/Login", false));
    EXPECT_NE(nullptr, star->findVerb("POST"));
    EXPECT_EQ("Exit", listener->findNode("/Exit", false)->getName());
}

TEST(CommandTree, ASecondNounOnANodeIsABrokenRegistration)
{
    TIfCommand::Noun first;
    TIfCommand::Noun second;
    // The registration runs inside the constructor, so the exception leaves the TestServer
    // expression itself.
    EXPECT_THROW(TestServer(0, [&](TestServer& s) {
        s.addNoun("/a", &first);
        s.addNoun("/a", &second);
    }), std::exception);
}

// getValue gives the segment after the named one: "42" follows "Session". A name that is last or
// absent yields the text "Error", not an exception.
TEST(CommandTree, CommandPathValues)
{
    TIfCommand::CommandPath path("/Session/42/Contacts");
    EXPECT_EQ("42", path.getValue("Session"));
    EXPECT_EQ("Error", path.getValue("Contacts"));
    EXPECT_EQ("Error", path.getValue("Nothing"));
    EXPECT_EQ("Error", TIfCommand::CommandPath("/Session").getValue("Session"));
}
