#pragma once
// The sample electronic receipt of one fictitious sale that the HTTP endpoint test posts: an XML
// fragment without declaration and without a single root element.
#include <string>

namespace norvo {

// The merchant number of the sample.
inline constexpr const char* SampleMerchantNumber = "482913";

// The template with its placeholders "{0}" (merchant number), "{1}" (date) and "{2}" (time).
const std::string& SampleSaleTemplate();

// The template filled in: the merchant number, ADate ("yyyy-mm-dd") and ATime ("hh:nn:ss"), each
// placeholder everywhere it occurs.
std::string SampleSaleDocument(const std::string& ADate, const std::string& ATime);

}  // namespace norvo
