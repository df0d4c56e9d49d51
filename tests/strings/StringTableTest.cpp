// The string table: which number names which string, literals and named strings handed out while
// compiling, and the variable names kept for %{name}.

#include "tests/strings/StringTestSupport.h"

#include <cmath>
#include <limits>

namespace jsfx::testing {
namespace {

using StringTable = ScriptStrings;

TEST_F(StringTable, NumbersNameUserSlotsByRoundingHalfUp)
{
    struct Case {
        double value;
        int slot;  // -1: no string
    };
    const Case cases[] = {
        {3.5, 4},     {3.49, 3},    {-0.7, 0},   {-1.4, 0},    {1023.49, 1023}, {1023.6, -1}, {-1.5, -1},
        {-2.0, -1},   {1024.0, -1}, {9999.0, -1}, {std::nan(""), -1},
        {1e12, -1},   {-1e12, -1},  {std::numeric_limits<double>::infinity(), -1},
    };
    for (const Case& c : cases) {
        const ResolvedString resolved = table().resolve(c.value, true, true);
        if (c.slot < 0) {
            EXPECT_EQ(resolved.text, nullptr) << c.value;
            EXPECT_EQ(resolved.object, nullptr) << c.value;
            continue;
        }
        ASSERT_NE(resolved.object, nullptr) << c.value;
        EXPECT_EQ(resolved.object, table().resolve(c.slot, true, true).object) << c.value;
    }
}

TEST_F(StringTable, UserSlotIsCreatedOnlyWhenItsObjectIsAsked)
{
    const ResolvedString read = table().resolve(7, false, false);
    ASSERT_NE(read.text, nullptr);
    EXPECT_EQ(*read.text, "");
    EXPECT_EQ(read.object, nullptr);

    ScriptString* created = table().resolve(7, true, false).object;
    ASSERT_NE(created, nullptr);
    created->assign("seven");
    EXPECT_EQ(text(7), "seven");
    EXPECT_EQ(table().resolve(7, true, true).object, created);
}

TEST_F(StringTable, LiteralsGetNumbersFrom10000AndEqualOnesShareOne)
{
    create("desc:x\n@init\na = \"one\"; b = \"two\";\n@slider\nc = \"one\"; d = \"t\" \"wo\"; e = \"o\\x6ee\";\n");
    EXPECT_EQ(var("a"), 10000);
    EXPECT_EQ(var("b"), 10001);
    EXPECT_EQ(var("c"), 10000);
    EXPECT_EQ(var("d"), 10001);
    EXPECT_EQ(var("e"), 10000);  // escapes resolved before comparing
    EXPECT_EQ(table().literalCount(), 2u);
    EXPECT_EQ(text(10001), "two");
}

TEST_F(StringTable, LiteralsHoldTheirBytesZerosIncluded)
{
    create("desc:x\n@init\na = \"a\\0b\"; n = strlen(a);\n");
    EXPECT_EQ(var("n"), 3);
    EXPECT_EQ(text(var("a")), std::string("a\0b", 3));
}

TEST_F(StringTable, LiteralCanBeReadButNeverWritten)
{
    const double literal = run("\"fixed\"");
    const ResolvedString forRead = table().resolve(literal, true, false);
    EXPECT_NE(forRead.object, nullptr);
    const ResolvedString forWrite = table().resolve(literal, true, true);
    ASSERT_NE(forWrite.text, nullptr);
    EXPECT_EQ(*forWrite.text, "fixed");
    EXPECT_EQ(forWrite.object, nullptr);

    EXPECT_EQ(run("strcpy(\"fixed\", \"changed\")"), literal);
    EXPECT_EQ(text(literal), "fixed");
}

TEST_F(StringTable, NamedStringsIgnoreCaseAndEveryBareHashIsNew)
{
    create("desc:x\n@init\na = #Title; b = #title; c = #other; d = #; e = #;\n");
    EXPECT_EQ(var("a"), 90000);
    EXPECT_EQ(var("b"), 90000);
    EXPECT_EQ(var("c"), 90001);
    EXPECT_EQ(var("d"), 190000);
    EXPECT_EQ(var("e"), 190001);
    EXPECT_EQ(table().findNamedString("TITLE"), 90000);
    EXPECT_EQ(table().findNamedString("missing"), -1);
}

TEST_F(StringTable, VariableNamesAreCachedSortedAfterCompiling)
{
    create("desc:x\n@init\nZeta = 1; alpha = 2;\n@block\nMiddle = 3;\n");
    EXPECT_GT(table().cachedVariableCount(), 300u);  // spl, sliders, host variables and the script's
    ASSERT_NE(table().findCachedVariable("ALPHA"), nullptr);
    EXPECT_EQ(*table().findCachedVariable("alpha"), 2);
    EXPECT_EQ(*table().findCachedVariable("zeta"), 1);
    EXPECT_EQ(table().findCachedVariable("middle"), instance->vm().findVariable("middle"));
    EXPECT_EQ(table().findCachedVariable("never"), nullptr);
}

TEST_F(StringTable, LookupVariableCreatesOnlyWhenAsked)
{
    double number = -1;
    EXPECT_EQ(table().lookupVariable("", true, &number), nullptr);
    EXPECT_EQ(table().lookupVariable("#", true, &number), nullptr);
    EXPECT_EQ(table().lookupVariable("#fresh", false, &number), nullptr);
    EXPECT_EQ(table().lookupVariable("#fresh", true, nullptr), nullptr);
    EXPECT_EQ(table().lookupVariable("#fresh", true, &number), &number);
    EXPECT_EQ(number, table().findNamedString("FRESH"));

    EXPECT_EQ(table().lookupVariable("newvar", false, nullptr), nullptr);
    double* created = table().lookupVariable("NewVar", true, nullptr);
    ASSERT_NE(created, nullptr);
    EXPECT_EQ(created, instance->vm().findVariable("newvar"));
    EXPECT_EQ(table().findCachedVariable("newvar"), created);
    EXPECT_EQ(table().lookupVariable("NEWVAR", false, nullptr), created);
}

TEST(StringTableHooks, WithoutAnInstanceTheyAnswerMinusOne)
{
    const std::string_view segment = "text";
    const eel::StringLiteral literal(&segment, 1);
    EXPECT_EQ(StringContext::addStringCallback(nullptr, literal), -1);
    EXPECT_EQ(StringContext::addNamedStringCallback(nullptr, "name"), -1);
}

} // namespace
} // namespace jsfx::testing
