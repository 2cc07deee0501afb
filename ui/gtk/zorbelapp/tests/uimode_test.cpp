#include "uimode.h"
#include "uisvr/tcliruntimeui.h"

#include <gtest/gtest.h>

namespace {
class UiModeTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        UiMode::resetSizes();
        setUiSessionId("");
    }
    void TearDown() override { SetUp(); }
};
}

TEST_F(UiModeTest, PagesStylesAndTitlesOfTheThreeModes)
{
    const std::string index = TCliRuntimeUI::getIndexPage();
    const std::string signin = TCliRuntimeUI::getSigninPage();
    struct Row
    {
        int id;
        const char* session;
        std::string page;
    };
    const Row rows[] = {
        {0, "", index},
        {1, "", index + "?session=&expanded=true"},
        {2, "", index + "?session="},
        {0, "12", signin + "?session=12&state=initialize"},
        {1, "12", index + "?session=12&expanded=true"},
        {2, "12", index + "?session=12"},
    };
    for (const Row& row : rows) {
        setUiSessionId(row.session);
        EXPECT_EQ(createUiMode(row.id)->pageUrl(), row.page) << row.id << " " << row.session;
    }
    EXPECT_EQ(createUiMode(0)->adjustStyle(0x00CF0000), 0x00C80000u);
    EXPECT_EQ(createUiMode(1)->adjustStyle(0x00C80000), 0x00CF0000u);
    EXPECT_EQ(createUiMode(2)->adjustStyle(0x00C80000), 0x00CF0000u);
    EXPECT_EQ(createUiMode(0)->windowTitle("a@b.c"), "");
    EXPECT_EQ(createUiMode(1)->windowTitle("a@b.c"), "Zorbel - a@b.c");
    EXPECT_EQ(createUiMode(2)->windowTitle("a@b.c"), "Zorbel - a@b.c");
}

TEST_F(UiModeTest, SizesAndGeometry)
{
    struct Row
    {
        int id;
        int width;
        int height;
    };
    for (const Row& row : {Row{0, 310, 540}, Row{1, 850, 700}, Row{2, 310, 580}}) {
        auto mode = createUiMode(row.id);
        EXPECT_EQ(mode->width(), row.width);
        EXPECT_EQ(mode->height(), row.height);
        EXPECT_TRUE(mode->isAtDefaultSize());
    }
    auto expanded = createUiMode(1);
    auto normal = createUiMode(2);
    expanded->applyGeometry("100,50,950,800");
    EXPECT_EQ(expanded->width(), 850);
    EXPECT_EQ(expanded->height(), 750);
    EXPECT_EQ(normal->height(), 750);
    EXPECT_EQ(normal->width(), 310);
    EXPECT_FALSE(expanded->isAtDefaultSize());

    expanded->applyGeometry("1,2,3");
    EXPECT_EQ(expanded->height(), 750) << "three fields change nothing";
    normal->applyGeometry("0,0,400,600");
    EXPECT_EQ(createUiMode(1)->height(), 750) << "the normal mode's height stays its own";

    expanded->setSize(900, 900);
    expanded->setSize(850, 700);
    EXPECT_TRUE(expanded->isAtDefaultSize());
    EXPECT_EQ(createUiMode(7)->id(), 0);
}
