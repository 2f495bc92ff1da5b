/*
 * Parses the first JSON value of a text through nlohmann's SAX interface. A subclass of its DOM
 * builder captures the parser's error message. The file also formats type-mismatch errors.
 */
#include "common/core/json_value.h"

#include <string>

namespace torvanel {
namespace {

using Json = nlohmann::json;

// Keeps the reader's own error message, which the exception-free parse would drop.
class FirstValueReader : public nlohmann::detail::json_sax_dom_parser<Json> {
 public:
  // The false turns off exceptions in the DOM builder. A parse failure then reaches parse_error,
  // and sax_parse returns false.
  explicit FirstValueReader(Json& result) : json_sax_dom_parser(result, false) {}

  template <typename Exception>
  bool parse_error(std::size_t position, const std::string& token, const Exception& error) {
    message = error.what();
    return json_sax_dom_parser::parse_error(position, token, error);
  }

  std::string message;
};

}  // namespace

Result<Json> parseFirstJsonValue(std::string_view text, std::string_view unreadable) {
  Json document;
  FirstValueReader reader(document);
  // The final false is strict = false, so input after the first value is not checked.
  if (!Json::sax_parse(text.begin(), text.end(), &reader, Json::input_format_t::json, false)) {
    // The parser's own message is preferred; `unreadable` is used only when no message was
    // captured.
    return Error(reader.message.empty() ? std::string(unreadable) : reader.message);
  }
  return document;
}

Error jsonTypeError(std::string_view where, const Json& value, std::string_view expected) {
  return Error("JSON-Typfehler: " + std::string(where) + " ist " + value.type_name() + ", erwartet " +
               std::string(expected));
}

}  // namespace torvanel
