#pragma once

// The export text of one field of the current row (GetFieldValue's rule): numbers of the decimal
// and float kinds with exactly two decimals ("0.00" for a null), everything else by the
// value-to-text rules of VariantToString (an empty text for a null).
//
// Most values are written straight from what the driver handed over: integers, decimals and
// binary floating-point numbers that print without an exponent, dates stored as
// "yyyy-mm-dd[ hh:nn:ss]" from 1900 on, and texts that do not look like dates. Every other value
// takes the general conversion through the field's Variant, which decides the rest.

#include <string>
#include <string_view>

namespace norvo {

class TNorvoField;

// True when the value could be written straight; AText is then the export text, held in
// AScratch or (for a text passed through) in the row itself, and APlain tells whether it is a
// number or a date, made of digits and "-.:TZ" only, which the escaping of no format changes.
// Never raises.
bool DirectFieldText(const TNorvoField& AField, std::string& AScratch, std::string_view& AText, bool& APlain);

// The export text through the field's Variant value; raises what the conversion raises.
std::string GeneralFieldText(const TNorvoField& AField);

}  // namespace norvo
