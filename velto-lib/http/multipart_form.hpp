// multipart_form.hpp -- a multipart/form-data body (RFC 7578) built from named text and byte
// parts, and the media-type check for a part's content type. Plain values; any thread.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "velto-lib/error/error.hpp"

namespace velto_lib::http {

struct FormPart {
    std::string name;
    std::string data;  // bytes
    std::optional<std::string> file_name;
    std::optional<std::string> content_type;  // a checked media type
};

class MultipartForm {
  public:
    // A text part: no file name and no content type of its own.
    void text(std::string name, std::string value);
    void part(FormPart part);

    [[nodiscard]] const std::vector<FormPart>& parts() const { return parts_; }

    struct Encoded {
        std::string content_type;  // "multipart/form-data; boundary=..."
        std::string body;
    };
    // The body with a random boundary that occurs in no part. Names and file names are written
    // quoted, with '"', CR and LF percent-encoded as browsers do.
    [[nodiscard]] Encoded encode() const;

  private:
    std::vector<FormPart> parts_;
};

// `text` when it is a media type "type/subtype" of token characters, optionally followed by
// "; name=value" parameters (value a token or a quoted string); otherwise the error
// "invalid media type \"{text}\"".
[[nodiscard]] std::expected<std::string, Error> check_media_type(std::string_view text);

}  // namespace velto_lib::http
