// The page of `morvik view`: one self-contained HTML file holding the page's
// script and style (from tools/morvik/view/, built into the tool) and the
// model's data, every text escaped for where it stands.
#pragma once

#include <string>

#include "pictures/view_model.h"

namespace morvik_cli {

// The whole page for model.
std::string RenderViewPage(const ViewModel& model);

// Writes the page to path (under a temporary name, then renamed); false
// with a message when it cannot be written.
bool WriteViewPage(const ViewModel& model, const std::string& path, std::string& error);

// Helpers the page is built from, tested on their own.

// RFC 4648 base64 with padding.
std::string Base64(const uint8_t* data, size_t size);

// A JSON string literal that is also safe inside an HTML <script> element:
// <, >, & and U+2028/U+2029 as \u escapes, control characters escaped, and
// bytes that are not UTF-8 as U+FFFD.
std::string ScriptJsonString(const std::string& text);

// Text for HTML element content or a quoted attribute: & < > " ' escaped,
// bytes that are not UTF-8 as U+FFFD.
std::string HtmlText(const std::string& text);

}  // namespace morvik_cli
