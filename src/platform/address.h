#pragma once

#include <string>
#include <string_view>

namespace vantrel {

// Pure functions on address texts ("https://host/path", "App-Prefs:root=SAFARI"), safe to call
// from any thread.

// The scheme of an address, in lower case ("App-Prefs:root=SAFARI" gives "app-prefs"); "" when
// the text does not start with one (a letter, then letters, digits, '+', '-' or '.', then ':').
std::string schemeOfAddress(std::string_view address);

// The host of an address with an authority ("scheme://host[:port]/..."), in lower case and
// without user information or port; "" when it has none.
std::string hostOfAddress(std::string_view address);

// What the platform accepts as an address: a scheme, then only characters allowed in addresses
// (no spaces, controls, non-ASCII bytes or " < > \ ^ ` { | }), every '%' starting an escape of
// two hexadecimal digits.
bool isAddress(std::string_view address);

}  // namespace vantrel
