/*
 * Pins down how TLogText makes text fit for a log, as tables of input and expected output. masked
 * hides secrets, escaped rewrites bytes that could break a line, loggable does both, beginning
 * also shortens, and withoutValues blanks the quoted values of a statement. Several tests feed
 * results back in, because a text may pass through these functions more than once.
 */
#include "log/tlogtext.h"

#include <gtest/gtest.h>

namespace {
// Forty characters, yet masked to the same three stars as a one-digit value, so the output does
// not show a secret's length.
const std::string kSession(40, '7');

TEST(TLogText, SecretsInElementsAttributesPairsJsonAndPathsAreMasked)
{
    struct Case
    {
        std::string in, out;
    };
    // Rows come in pairs of what is hidden and what has to survive. Names match regardless of
    // case, as Pwd and pwd show. A value cut off before its end is still masked, while an empty
    // one stays empty. In paths the segment has to be exactly Session, so /MySession/42/Hello and
    // /GetSession/x stay as they are. A value ends where its syntax ends: at & or # in a query, at
    // the matching quote in an attribute (so 'x>y' is hidden whole), and after an escaped quote a
    // JSON string goes on.
    const Case cases[] = {
        // Elements and attributes.
        {"<Pwd>x</Pwd>", "<Pwd>***</Pwd>"},
        {"<Pwd a=\"1\">x</Pwd><B>y</B>", "<Pwd a=\"1\">***</Pwd><B>y</B>"},
        {"<Pwd/><B>y</B>", "<Pwd/><B>y</B>"},
        {"<Pwd>cut", "<Pwd>***"},
        {"<Login><Pwd>s&amp;cret</Pwd><Email>a</Email></Login>", "<Login><Pwd>***</Pwd><Email>a</Email></Login>"},
        {"/MySession/42/Hello", "/MySession/42/Hello"},
        {"<Plain>x</Plain>", "<Plain>x</Plain>"},
        {"a < b", "a < b"},
        {"if a<b and c>d", "if a<b and c>d"},
        {"<Login Pwd=\"hunter2\" Email=\"a@b.c\"/>", "<Login Pwd=\"***\" Email=\"a@b.c\"/>"},
        {"<Login pwd = 'x>y' a='1'>t</Login>", "<Login pwd = '***' a='1'>t</Login>"},
        {"<Login Password=abc>t</Login>", "<Login Password=***>t</Login>"},
        {"<Login Pwd=\"hunt", "<Login Pwd=\"***"},
        {"<Pwd x=\"a>b\">s</Pwd>", "<Pwd x=\"a>b\">***</Pwd>"},
        {"<TRes><ZorbelToken>" + kSession + "</ZorbelToken></TRes>", "<TRes><ZorbelToken>***</ZorbelToken></TRes>"},
        {"<SynchronizeContacts><SessionID>9</SessionID></SynchronizeContacts>",
         "<SynchronizeContacts><SessionID>***</SessionID></SynchronizeContacts>"},
        // The web service's security header: password digest, nonce, signature.
        {"<wsse:UsernameToken><wsse:Username>ann</wsse:Username><wsse:Password Type=\"d\">DIG</wsse:Password>"
         "</wsse:UsernameToken>",
         "<wsse:UsernameToken>***</wsse:UsernameToken>"},
        {"<wsse:Nonce>NON</wsse:Nonce><ds:SignatureValue>SIG</ds:SignatureValue>",
         "<wsse:Nonce>***</wsse:Nonce><ds:SignatureValue>***</ds:SignatureValue>"},
        {"<ActivationCode>A1</ActivationCode>", "<ActivationCode>***</ActivationCode>"},
        // XML carried as escaped text.
        {"<Body>&lt;Login&gt;&lt;Pwd&gt;s&lt;/Pwd&gt;&lt;/Login&gt;</Body>",
         "<Body>&lt;Login&gt;&lt;Pwd&gt;***&lt;/Pwd&gt;&lt;/Login&gt;</Body>"},
        {"&lt;Pwd/&gt;x", "&lt;Pwd/&gt;x"},
        // Pairs: query strings, header fields.
        {"index.htm?session=" + kSession, "index.htm?session=***"},
        {"rsvp.htm?session=12&id=3", "rsvp.htm?session=***&id=3"},
        {"a.htm?id=3&session=abc#top", "a.htm?id=3&session=***#top"},
        {"a.htm?session=&x=session=9", "a.htm?session=&x=session=***"},
        {"X-WSSE: UsernameToken PasswordDigest=\"DIG\", Nonce=\"NON\"",
         "X-WSSE: UsernameToken PasswordDigest=\"***\", Nonce=\"***\""},
        {"Nonce=&quot;NON&quot;", "Nonce=&quot;***&quot;"},
        {"pwd=abc== rest", "pwd=*** rest"},
        {"count=3 a==b", "count=3 a==b"},
        // JSON members.
        {"{\"ZorbelToken\":\"" + kSession + "\",\"State\":\"18\"}", "{\"ZorbelToken\":\"***\",\"State\":\"18\"}"},
        {"{\"Pwd\" : \"a\\\"b\", \"x\": 1}", "{\"Pwd\" : \"***\", \"x\": 1}"},
        {"{\"session\": 123}", "{\"session\": ***}"},
        {"\"Pwd\":\"cut", "\"Pwd\":\"***"},
        // Paths.
        {"/Session/" + kSession + "/Contacts", "/Session/***/Contacts"},
        {"/Session/" + kSession, "/Session/***"},
        {"Session/42/Hello", "Session/***/Hello"},
        {"/Session/", "/Session/"},
        {"/Session/1/Session/2", "/Session/***/Session/***"},
        {"<TReq Type=\"/Session/" + kSession + "/Contacts/AddIn\" Method=\"POST\">",
         "<TReq Type=\"/Session/***/Contacts/AddIn\" Method=\"POST\">"},
        {"/GetSession", "/GetSession"},
        {"/GetSession/x", "/GetSession/x"},
        {"https://ws.example/service/ConfirmRegistration/ABC123?x=1",
         "https://ws.example/service/ConfirmRegistration/***?x=1"},
        {"/TFile1.0/index.htm", "/TFile1.0/index.htm"},
        {"", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.out, TLogText::masked(c.in)) << c.in;
}

TEST(TLogText, BytesThatCouldForgeALineAreEscaped)
{
    struct Case
    {
        std::string in, out;
    };
    // Bad bytes are rewritten one by one, so the two bytes of a cut sequence become two escapes,
    // while complete UTF-8 characters pass unchanged. The row with a NUL gives its length of 8,
    // because a string built from the literal alone would stop after "nul".
    const Case cases[] = {
        {"plain text <a b=\"c\"/>", "plain text <a b=\"c\"/>"},
        {"one\ntwo", "one\\ntwo"},
        {"x\r\n2024-01-01 FATAL forged", "x\\r\\n2024-01-01 FATAL forged"},
        {"tab\there", "tab\\there"},
        {"back\\slash", "back\\slash"},
        {std::string("nul\0byte", 8), "nul\\x00byte"},
        {"\x1b[31mred", "\\x1b[31mred"},
        {"del\x7f", "del\\x7f"},
        // UTF-8 stays; what is no UTF-8, C1 controls and direction overrides do not.
        {"J\xc3\xbcrgen \xe2\x82\xac \xf0\x9f\x98\x80", "J\xc3\xbcrgen \xe2\x82\xac \xf0\x9f\x98\x80"},
        {"bad \xff\xfe end", "bad \\xff\\xfe end"},
        {"cut \xe2\x82", "cut \\xe2\\x82"},
        {"overlong \xc0\xaf", "overlong \\xc0\\xaf"},
        {"c1 \xc2\x9b", "c1 \\xc2\\x9b"},
        {"line\xe2\x80\xa8sep", "line\\xe2\\x80\\xa8sep"},
        {"rtl\xe2\x80\xaeoverride", "rtl\\xe2\\x80\\xaeoverride"},
        {"surrogate \xed\xa0\x80", "surrogate \\xed\\xa0\\x80"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.out, TLogText::escaped(c.in)) << c.out;
        // Holds because a backslash is left alone, as the "back\\slash" row shows; doubling it
        // would make the text grow with each pass.
        EXPECT_EQ(c.out, TLogText::escaped(c.out)) << "escaped twice: " << c.out;
    }
}

TEST(TLogText, ALoggableTextIsMaskedAndEscapedAndALongOneIsCut)
{
    // The newline inside the password vanishes with the value, and the one between the elements
    // becomes a backslash and an n.
    EXPECT_EQ("<Pwd>***</Pwd>\\n<A>1</A>", TLogText::loggable("<Pwd>s\nt</Pwd>\n<A>1</A>"));
    EXPECT_EQ("", TLogText::beginning(""));
    EXPECT_EQ("<a/>x", TLogText::beginning("<a/>x"));
    EXPECT_EQ("<a/>...", TLogText::beginning("<a/>x", 4));
    // The first 8 characters end inside the password, and the part that remains is still hidden
    // although its end tag is gone.
    EXPECT_EQ("<Pwd>***...", TLogText::beginning("<Pwd>secret1", 8));
    // The limit counts input, not output: a, newline and b are 3, and become four characters once
    // escaped, before the dots.
    EXPECT_EQ("a\\nb...", TLogText::beginning("a\nbcdef", 3));
    // Masked again once escaped, a line reads the same.
    const std::string texts[] = {"index.htm?session=12\nnext line", "pwd=a\x01 c", "<Pwd>a\nb</Pwd>\nmore",
                                 "/Session/12\nnext", "{\"session\": 12\n}"};
    // Escaping changes what follows a value: "session=12", newline, "next line" becomes
    // "session=***\\nnext line". The second pass has to end the value at that backslash, or the
    // stars would swallow "next" as well.
    for (const std::string& text : texts)
        EXPECT_EQ(TLogText::loggable(text), TLogText::loggable(TLogText::loggable(text))) << text;
    const std::string big(100000, 'x');
    // 259 is the default limit of 256 plus the three dots.
    EXPECT_EQ(259u, TLogText::beginning(big).size());
}

TEST(TLogText, AStatementWithoutValuesKeepsWhatItDid)
{
    struct Case
    {
        std::string in, out;
    };
    // Quoted values go and numbers stay, so n=3 is still readable. A doubled quote belongs to the
    // value: 'it''s' is one value, and '''' is a value holding a single quote. An empty value gets
    // the stars too, so it looks like the others. A value without its closing quote is hidden to
    // the end of the text and gets a quote added, which also covers 'x'', where the last two
    // quotes count as content.
    const Case cases[] = {
        {"INSERT INTO Contacts (ContactID,Data) VALUES ('12','<FirstName>Ann</FirstName>')",
         "INSERT INTO Contacts (ContactID,Data) VALUES ('***','***')"},
        {"UPDATE T SET a='it''s' WHERE n=3", "UPDATE T SET a='***' WHERE n=3"},
        {"SELECT * FROM T WHERE a='' AND b=''''", "SELECT * FROM T WHERE a='***' AND b='***'"},
        {"SELECT 1", "SELECT 1"},
        {"", ""},
        {"DELETE FROM T WHERE a='ann@example.com", "DELETE FROM T WHERE a='***'"},
        {"WHERE a='x''", "WHERE a='***'"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.out, TLogText::withoutValues(c.in)) << c.in;
}
}
