/*
 * Checks the pieces of an HTTP form upload: Base64 decoding, the media type check and the
 * multipart encoder. The first two run over tables of good and bad texts and compare exact error
 * messages; the encoder's whole body is compared byte by byte.
 */
#include <gtest/gtest.h>

#include "velto-lib/http/base64.hpp"
#include "velto-lib/http/multipart_form.hpp"

namespace velto_lib::http {
namespace {

TEST(Base64, DecodesTheStandardAlphabetWithPadding) {
    struct Case {
        std::string_view text;
        std::string bytes;  // empty with `error` set
        std::string error = {};
    };
    // Offsets count from 0 and name the first wrong character: in "YW=j" that is the padding at 2,
    // since a letter follows it. A length that is no multiple of 4 is reported without an offset.
    const Case cases[] = {
        {"", ""},
        {"YQ==", "a"},
        {"YWI=", "ab"},
        {"YWJj", "abc"},
        {"+/8A", std::string("\xfb\xff\x00", 3)},
        {"YWJ", "", "invalid base64 length 3"},
        {"YW=j", "", "invalid base64 at offset 2"},
        {"YWJj-_==", "", "invalid base64 at offset 4"},
        {"Y===", "", "invalid base64 at offset 1"},
        {"YW J", "", "invalid base64 at offset 2"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        auto got = decode_base64(c.text);
        // The error decides the branch, not the bytes, because the empty text decodes to empty
        // bytes and is a good case.
        if (c.error.empty()) {
            ASSERT_TRUE(got.has_value()) << got.error().message;
            EXPECT_EQ(*got, c.bytes);
        } else {
            ASSERT_FALSE(got.has_value());
            EXPECT_EQ(got.error().message, c.error);
        }
    }
}

TEST(MediaType, AcceptsTypeSubtypeAndParameters) {
    for (std::string_view good :
         {"image/png", "text/plain; charset=utf-8", "application/vnd.a+json",
          "multipart/form-data; boundary=\"a b\"; x=1"}) {
        EXPECT_EQ(check_media_type(good).value_or("refused"), good);
    }
    for (std::string_view bad : {"", "image", "image/", "/png", "image/png;", "image/png; x",
                                 "image/png; x=", "te xt/plain", "image/png; x=\"open"}) {
        auto got = check_media_type(bad);
        ASSERT_FALSE(got.has_value()) << bad;
        EXPECT_EQ(got.error().message, "invalid media type \"" + std::string(bad) + "\"");
    }
}

TEST(MultipartForm, WritesEachPartWithItsHeadersAndAnUnusedBoundary) {
    MultipartForm form;
    form.text("na\"me", "line\r\n");
    // The explicit length 6 keeps the leading zero byte, at which a plain C string would end.
    form.part({"file", std::string("\0bytes", 6), "a\nb.png", "image/png"});
    const auto encoded = form.encode();
    const std::string prefix = "multipart/form-data; boundary=";
    ASSERT_TRUE(encoded.content_type.starts_with(prefix));
    // The boundary is chosen by encode(), so the expected body is built around the one it reports.
    const std::string boundary = encoded.content_type.substr(prefix.size());
    EXPECT_EQ(encoded.body,
              "--" + boundary +
                  "\r\nContent-Disposition: form-data; name=\"na%22me\"\r\n\r\n"
                  "line\r\n\r\n--" +
                  boundary +
                  "\r\nContent-Disposition: form-data; name=\"file\"; filename=\"a%0Ab.png\"\r\n"
                  "Content-Type: image/png\r\n\r\n" +
                  std::string("\0bytes", 6) + "\r\n--" + boundary + "--\r\n");
}

}  // namespace
}  // namespace velto_lib::http
