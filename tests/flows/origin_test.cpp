// The page check: which page addresses may drive the control.
#include <gtest/gtest.h>

#include <string>

#include "flow_support.h"
#include "origin.h"

namespace {

using flowtest::FakePage;

struct AddressCase {
    const char* label;
    std::wstring url;
    bool allowed;
};

std::ostream& operator<<(std::ostream& out, const AddressCase& c) { return out << c.label; }

class PageAddress : public testing::TestWithParam<AddressCase> {};

TEST_P(PageAddress, DecidesByHostAlone) {
    FakePage page(GetParam().url);
    EXPECT_EQ(qmr::IsPageAllowed(page.context()), GetParam().allowed) << flowtest::Narrow(GetParam().url);
    EXPECT_TRUE(page.Balanced()) << "the check kept a reference to the site or the browser";
}

const AddressCase kAllowedPages[] = {
    {"https_root", L"https://www.quillmar.com/", true},
    {"http_root", L"http://www.quillmar.com/", true},
    {"beta_host", L"https://beta.quillmar.com/setup", true},
    {"test_server_bare", L"http://qmrtest/", true},
    {"test_server_qualified", L"http://qmrtest.corp.quillmar.net/im/", true},
    {"beta_server_bare", L"http://qmrbeta/index.htm", true},
    {"beta_server_qualified", L"https://qmrbeta.corp.quillmar.net/", true},
    {"upper_case", L"HTTPS://WWW.QUILLMAR.COM/DOWNLOAD.ASPX", true},
    {"mixed_case", L"http://QmrTest.Corp.Quillmar.Net/", true},
    {"port_path_query_fragment", L"https://beta.quillmar.com:8443/a/b/page.aspx?x=1&y=http://evil.example/#top", true},
    {"user_and_password", L"https://user:secret@www.quillmar.com/", true},
    {"user_only", L"https://someone@qmrbeta/", true},
    {"foreign_name_as_user", L"https://evil.example@www.quillmar.com/", true},
    {"escaped_letter_in_password", L"https://user:p%41ss@www.quillmar.com/", true},
    {"at_sign_in_path", L"https://www.quillmar.com/@evil.example/", true},
    {"no_path", L"https://www.quillmar.com", true},
};
INSTANTIATE_TEST_SUITE_P(Allowed, PageAddress, testing::ValuesIn(kAllowedPages),
                         [](const testing::TestParamInfo<AddressCase>& info) { return info.param.label; });

const AddressCase kForeignSchemes[] = {
    {"ftp", L"ftp://www.quillmar.com/", false},
    {"file_with_host", L"file://www.quillmar.com/c/page.htm", false},
    {"file_local", L"file:///C:/pages/www.quillmar.com.htm", false},
    {"about", L"about:blank", false},
    {"javascript", L"javascript:location='https://www.quillmar.com/'", false},
    {"res", L"res://www.quillmar.com/page.htm", false},
    {"no_authority", L"https:www.quillmar.com/", false},
    {"scheme_too_long", L"httpsxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx://www.quillmar.com/", false},
};
INSTANTIATE_TEST_SUITE_P(ForeignScheme, PageAddress, testing::ValuesIn(kForeignSchemes),
                         [](const testing::TestParamInfo<AddressCase>& info) { return info.param.label; });

const AddressCase kOtherMachines[] = {
    {"loopback_ip", L"http://127.0.0.1/", false},
    {"private_ip", L"https://10.1.2.3/", false},
    {"decimal_ip", L"http://2130706433/", false},
    {"ipv6_literal", L"http://[::1]/", false},
    {"localhost", L"http://localhost/", false},
    {"added_label_in_front", L"https://evil.www.quillmar.com/", false},
    {"allowed_name_as_prefix", L"https://www.quillmar.com.evil.example/", false},
    {"qualified_name_as_prefix", L"https://qmrtest.corp.quillmar.net.evil.example/", false},
    {"bare_name_with_label", L"http://qmrtest.evil.example/", false},
    {"glued_prefix", L"https://xwww.quillmar.com/", false},
    {"parent_domain", L"https://quillmar.com/", false},
    {"trailing_dot", L"https://www.quillmar.com./", false},
    {"bare_name_trailing_dot", L"http://qmrbeta./", false},
    {"host_too_long", L"https://" + std::wstring(300, L'a') + L".quillmar.com/", false},
    {"empty_address", L"", false},
};
INSTANTIATE_TEST_SUITE_P(OtherMachine, PageAddress, testing::ValuesIn(kOtherMachines),
                         [](const testing::TestParamInfo<AddressCase>& info) { return info.param.label; });

// Addresses that a parser can be talked into filing under an allowed host while the
// browser fetched the page from somewhere else.
const AddressCase kDisguisedHosts[] = {
    {"allowed_as_user", L"https://www.quillmar.com@evil.example/", false},
    {"allowed_as_user_with_port", L"https://www.quillmar.com:443@evil.example/", false},
    {"escaped_null_before_at", L"https://www.quillmar.com%00@evil.example/", false},
    {"escaped_slash_before_at", L"https://www.quillmar.com%2f@evil.example/", false},
    {"escaped_at", L"https://www.quillmar.com%40evil.example/", false},
    {"escaped_slash_in_user", L"https://evil.example%2f@www.quillmar.com/", false},
    {"fragment_before_at", L"https://evil.example#@www.quillmar.com/", false},
    {"query_before_at", L"https://evil.example?@www.quillmar.com/", false},
    {"escaped_dot_in_host", L"https://www%2equillmar.com/", false},
    {"backslash_before_at", L"https://evil.example\\@www.quillmar.com/", false},
    {"backslash_in_password", L"https://user:x\\@www.quillmar.com/", false},
    {"backslash_path_after_allowed", L"https://www.quillmar.com\\@evil.example/", false},
    {"backslash_inside_host", L"https://evil.example\\www.quillmar.com/", false},
    {"backslash_authority", L"https:\\\\www.quillmar.com\\", false},
    {"tab_inside_host", L"https://www.quil\tlmar.com/", false},
    {"newline_inside_host", L"https://www.quillmar\n.com/", false},
    {"embedded_null", std::wstring(L"https://www.quillmar.com\0.evil.example/", 39), false},
};
INSTANTIATE_TEST_SUITE_P(DisguisedHost, PageAddress, testing::ValuesIn(kDisguisedHosts),
                         [](const testing::TestParamInfo<AddressCase>& info) { return info.param.label; });

// Every way of not learning the address is a refusal.
TEST(PageWithoutAddress, NoSiteRefuses) {
    FakePage page(L"https://www.quillmar.com/");
    page.RemoveSite();
    EXPECT_EQ(qmr::GetPageUrl(page.context()), L"");
    EXPECT_FALSE(qmr::IsPageAllowed(page.context()));
    EXPECT_TRUE(page.Balanced());
}

TEST(PageWithoutAddress, NoOwnerRefuses) {
    EXPECT_EQ(qmr::GetPageUrl(qmr::PageContext{nullptr}), L"");
    EXPECT_FALSE(qmr::IsPageAllowed(qmr::PageContext{nullptr}));
}

// One row: the call that fails, having written into its output anyway (the site or
// the browser without a reference, or an allowed page's address).
struct FailedOutputCase {
    const char* label;
    bool qmrhost::BrowserBehaviour::*failure;
};

TEST(PageWithoutAddress, WhatAFailedCallLeavesInItsOutputIsNeitherUsedNorReleased) {
    const FailedOutputCase cases[] = {
        {"site answers no services", &qmrhost::BrowserBehaviour::siteQueryFails},
        {"QueryService fails", &qmrhost::BrowserBehaviour::queryServiceFails},
        {"get_LocationURL fails", &qmrhost::BrowserBehaviour::locationUrlFails},
    };
    for (const FailedOutputCase& c : cases) {
        FakePage page(L"https://www.quillmar.com/");
        page.browser().*c.failure = true;
        page.browser().failuresWriteOutput = true;
        EXPECT_EQ(qmr::GetPageUrl(page.context()), L"") << c.label;
        EXPECT_FALSE(qmr::IsPageAllowed(page.context())) << c.label;
        EXPECT_TRUE(page.Balanced()) << c.label << ": a reference was released that the control never held";
    }
}

TEST(PageWithoutAddress, FailingQueryServiceRefuses) {
    FakePage page(L"https://www.quillmar.com/");
    page.browser().queryServiceFails = true;
    EXPECT_EQ(qmr::GetPageUrl(page.context()), L"");
    EXPECT_FALSE(qmr::IsPageAllowed(page.context()));
    EXPECT_TRUE(page.Balanced()) << "the service provider was not released";
}

TEST(PageWithoutAddress, FailingLocationUrlRefuses) {
    FakePage page(L"https://www.quillmar.com/");
    page.browser().locationUrlFails = true;
    EXPECT_EQ(qmr::GetPageUrl(page.context()), L"");
    EXPECT_FALSE(qmr::IsPageAllowed(page.context()));
    EXPECT_TRUE(page.Balanced()) << "the browser or the service provider was not released";
}

TEST(PageAddressReading, CopiesTheWholeAddressAndReleasesEverything) {
    const std::wstring url = L"https://beta.quillmar.com:8443/dl?name=qmr&v=2";
    FakePage page(url);
    EXPECT_EQ(qmr::GetPageUrl(page.context()), url);
    EXPECT_TRUE(page.Balanced());
}

TEST(PageAddressReading, AsksAfreshOnEveryCall) {
    FakePage page(L"https://www.quillmar.com/");
    EXPECT_TRUE(qmr::IsPageAllowed(page.context()));
    page.browser().locationUrl = L"https://evil.example/";
    EXPECT_FALSE(qmr::IsPageAllowed(page.context()));
    EXPECT_EQ(page.locationReads(), 2);
}

TEST(HostComparison, FoldsAsciiLettersOnly) {
    EXPECT_TRUE(qmr::EqualsIgnoringAsciiCase(L"WWW.Quillmar.COM", L"www.quillmar.com"));
    EXPECT_FALSE(qmr::EqualsIgnoringAsciiCase(L"www.quillmar.com", L"www.quillmar.co"));
    // U+0130 and U+017F fold to ASCII letters under full Unicode rules; here they must not.
    EXPECT_FALSE(qmr::EqualsIgnoringAsciiCase(L"www.qu\u0130llmar.com", L"www.quillmar.com"));
    EXPECT_FALSE(qmr::EqualsIgnoringAsciiCase(L"qmrte\u017Ft", L"qmrtest"));
    EXPECT_FALSE(qmr::EqualsIgnoringAsciiCase(L"www.quillmar.com", L"www.quillmar.com."));
}

}  // namespace
