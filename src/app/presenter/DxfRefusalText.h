#pragma once
// The DXF reader's refusal in the operator's language. The reader words its
// reasons in English, as its trace keeps them; each has a translation row
// whose English text is the reader's, with names in braces ("{line}") where
// the reader writes a number or a name.

#include <string>

// The translation of reason; the reason itself when no row matches it.
std::string DxfRefusalText(const std::string& reason);
