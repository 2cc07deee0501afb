/*
 * Checks that CTSubject calls its observers in the order of attachment, once for each attachment,
 * and that detaching one attached twice removes just its earliest entry, turning "aba" into "ba".
 */
#include "command/ctsubject.h"

#include <gtest/gtest.h>

namespace {
class Named : public CTSubject::Observer
{
public:
    Named(const char* name, std::string* log) : _name(name), _log(log) {}
    void update(CTSubject&) override { *_log += _name; }

private:
    const char* _name;
    std::string* _log;
};
}

TEST(CTSubject, NotifiesInAttachmentOrderAndDetachesTheFirstEntry)
{
    std::string log;
    Named a("a", &log);
    Named b("b", &log);
    CTSubject subject;
    subject.attach(&a);
    subject.attach(&b);
    subject.attach(&a);
    subject.notify();
    EXPECT_EQ("aba", log);
    subject.detach(&a);
    log.clear();
    subject.notify();
    EXPECT_EQ("ba", log);
}
