/*
 * Checks how a text is cut into tokens at a separator, and how the resulting list is read, changed
 * and searched. Each test builds its own TVornToken objects and shares nothing with the others
 * except the Tokens helper, which copies a list into a plain vector that gtest can compare and
 * print. Most expectations pin down edge cases: blank text, doubled separators, and indexes
 * outside the list.
 */
#include "VornToken.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace vorn;

namespace {

std::vector<std::wstring> Tokens(const TStringList& AList) { return {AList.begin(), AList.end()}; }

TEST(Token, SplitsTheStoredSourceAtEverySeparator) {
    struct Case {
        std::wstring Source;
        std::wstring Stored;
        std::vector<std::wstring> Tokens;
    };
    const Case cases[] = {
        {L" a;b; ", L"a;b", {L"a", L"b"}},       // trimmed, one trailing separator cut
        {L"a;;b", L"a;;b", {L"a", L"", L"b"}},   // adjacent separators give an empty token
        {L";a", L";a", {L"", L"a"}},             // a leading separator gives an empty first token
        {L"a;;", L"a;", {L"a", L""}},            // only one trailing separator is cut
        {L"abc", L"abc", {L"abc"}},
        {L";", L"", {}},
        {L"", L"", {}},
        {L" \t\r\n", L"", {}},
    };
    for (const Case& c : cases) {
        const TVornToken token(c.Source, L';');
        EXPECT_EQ(token.Source(), c.Stored) << c.Source;
        EXPECT_EQ(Tokens(token.Strings()), c.Tokens) << c.Source;
        // The count has to agree with the list: a;; is stored as a; and counts 2, while a lone ;
        // counts 0, not one empty token.
        EXPECT_EQ(token.Count(), static_cast<int>(c.Tokens.size()));
    }
}

TEST(Token, ResettingTheSourceOrSeparatorParsesAgain) {
    TVornToken token(L"a,b", L',');
    ASSERT_EQ(token.Count(), 2);
    token.SetSource(L"   ");
    EXPECT_EQ(token.Count(), 0) << "a blank source leaves no token from the earlier one";
    token.SetSource(L"x;y,z");
    EXPECT_EQ(Tokens(token.Strings()), (std::vector<std::wstring>{L"x;y", L"z"}));
    // The source set before is cut again, and the comma turns into plain text.
    token.SetSeperator(L';');
    EXPECT_EQ(Tokens(token.Strings()), (std::vector<std::wstring>{L"x", L"y,z"}));

    const TVornToken empty;
    EXPECT_EQ(empty.Seperator(), L',');
    EXPECT_EQ(empty.Count(), 0);
}

TEST(Token, SeveralSeparatorsBecomeTheFirst) {
    EXPECT_EQ(Tokens(*TVornToken::GetTokens(L"1,2;3")), (std::vector<std::wstring>{L"1", L"2", L"3"}));
    const TVornToken token(L"1,2;3", L"");
    EXPECT_EQ(token.Seperator(), L';');
    // The one separator kept is the first of the separator set, not of the text, where the comma
    // comes first.
    EXPECT_EQ(token.Source(), L"1;2;3");
    // A letter separator matches in either case.
    EXPECT_EQ(Tokens(*TVornToken::GetTokens(L"1x2X3|4", L"x|")), (std::vector<std::wstring>{L"1", L"2", L"3", L"4"}));
}

TEST(Token, OutOfBoundsReadsAnswerTheValueOrRaise) {
    TVornToken token(L"a;b", L';');
    EXPECT_EQ(token.Tokens(1), L"b");
    EXPECT_EQ(token.Tokens(5), L"") << "the default answer is empty";
    token.SetOutOfBoundsValue(L"none");
    EXPECT_EQ(token.Tokens(5), L"none");
    EXPECT_EQ(token.Tokens(-1), L"none");
    token.SetOutOfBoundsException(true);
    try {
        token.Tokens(5);
        ADD_FAILURE() << "no range error";
    } catch (const ERangeError& e) {
        EXPECT_EQ(e.Message(), L"Index out of bouds (5)");
    }
    token.SetTokens(0, L"c");
    EXPECT_EQ(token.Tokens(0), L"c");
    // Writing has its own check: index 2 in a list of two raises EListError, not ERangeError.
    EXPECT_THROW(token.SetTokens(2, L"d"), EListError);
}

TEST(Token, TokenExistsAndText) {
    const TVornToken token(L"a;b", L';');
    EXPECT_TRUE(token.TokenExists(L"B", false));
    EXPECT_FALSE(token.TokenExists(L"B", true));
    EXPECT_TRUE(token.TokenExists(L"b", true));
    EXPECT_FALSE(token.TokenExists(L"c", false));
    // The last token ends in a line break too.
    EXPECT_EQ(token.Text(), L"a\r\nb\r\n");
}

}  // namespace
