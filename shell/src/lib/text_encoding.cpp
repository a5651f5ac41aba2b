#include "text_encoding.hpp"

#include <glib.h>

#include "file_io.hpp"
#include "utf8.hpp"

namespace tessaline {
namespace {

// What read_text_file says of bytes that are not UTF-8. Only that refusal is worth a second
// reading: every other (a missing file, one too large) stands as it is.
constexpr std::string_view kNotUtf8 = "stream did not contain valid UTF-8";

bool control_free(std::string_view bytes) {
  for (const char c : bytes) {
    const auto b = static_cast<unsigned char>(c);
    if ((b < 0x20 && b != '\t' && b != '\n' && b != '\r' && b != '\f') || b == 0x7F) return false;
  }
  return true;
}

}  // namespace

std::optional<std::string> windows_1252_to_utf8(std::string_view bytes) {
  if (!control_free(bytes)) return std::nullopt;
  gsize written = 0;
  // GLib goes through the C library's converter, whose table refuses the five undefined bytes
  // rather than passing them on as C1 controls.
  g_autofree gchar* text = g_convert(bytes.data(), static_cast<gssize>(bytes.size()), "UTF-8", "WINDOWS-1252",
                                     nullptr, &written, nullptr);
  if (!text) return std::nullopt;
  return std::string(text, written);
}

Result<DecodedText> read_text_any_encoding(const std::string& path) {
  auto text = read_text_file(path);
  if (text) return DecodedText{std::move(text.value()), "utf-8"};
  if (!text.failure() || text.failure()->cause != kNotUtf8) return text.failed();
  auto bytes = read_binary_file(path);
  if (!bytes || utf8_valid(bytes.value())) return text.failed();
  auto converted = windows_1252_to_utf8(bytes.value());
  if (!converted) return text.failed();
  return DecodedText{std::move(*converted), "windows-1252"};
}

}  // namespace tessaline
