/*
 * Builds the sample electronic receipt as one fixed text and fills in its merchant number, date
 * and time. BuildTemplate joins fixed XML with the 250 receipt attributes from ReceiptAttributes.
 * SampleSaleTemplate builds that text once, on the first call, and keeps it. SampleSaleDocument
 * copies it with the three placeholders replaced.
 */
#include "forms/sample_sale.h"

#include "foundation/string_utils.h"

namespace norvo {

namespace {

// The receipt's fields as attributes E1..E250: fixed sample values of one sale.
std::string ReceiptAttributes() {
  // Twenty values are reused in turn: attribute Ei takes values[(i - 1) % 20], so E1 and E21 both
  // get the first value and E250 gets the tenth.
  static const char* const values[] = {"SALE", "1", "0", "USD", "Harbor Goods", "14 Quay Street", "Portland",
                                       "ME", "04101", "207-555-0142", "Y", "N", "0.00", "34.97", "2.10",
                                       "37.07", "Visa", "1234", "A. Rivera", "REG2"};
  std::string text;
  for (int i = 1; i <= 250; ++i) {
    // Ten attributes go on each line: before E11, E21 and so on (i % 10 == 1) a line break and an
    // eight-blank indent go in, and before the others a single blank.
    if (i > 1) text += (i % 10 == 1) ? "\n        " : " ";
    // The element count comes from sizeof, so adding values changes the cycle length without other
    // edits.
    text += "E" + std::to_string(i) + "=\"" + values[(i - 1) % (sizeof(values) / sizeof(values[0]))] + "\"";
  }
  return text;
}

std::string BuildTemplate() {
  // The leading literals are joined into one by the compiler, so the first + meets the std::string
  // from ReceiptAttributes and the rest concatenate as std::string. The sale's figures agree:
  // 24.99 + 2 × 4.99 = 34.97, tax at 6 % is 2.098, shown as 2.10, and 34.97 + 2.10 = 37.07.
  return "<TTDRVersion>2.1</TTDRVersion>\n"
         "<MerchantNumber>{0}</MerchantNumber>\n"
         "<TransactionDateTime>\n"
         "  <TransactionDate>{1}</TransactionDate>\n"
         "  <TransactionTime>{2}</TransactionTime>\n"
         "</TransactionDateTime>\n"
         "<EntryType>Sale</EntryType>\n"
         "<TransId>100245</TransId>\n"
         "<TransactionLocation>\n"
         "  <StoreNumber>7</StoreNumber>\n"
         "  <RegisterNumber>2</RegisterNumber>\n"
         "  <RegisterType>POS</RegisterType>\n"
         "  <CountryCode>US</CountryCode>\n"
         "</TransactionLocation>\n"
         "<TransactionAssociate>\n"
         "  <ClerkIDType>Employee</ClerkIDType>\n"
         "  <ClerkId>118</ClerkId>\n"
         "  <ClerkName>Alex Rivera</ClerkName>\n"
         "</TransactionAssociate>\n"
         "<Recipient>\n"
         "  <EmailAddress>jordan.lee@example.com</EmailAddress>\n"
         "  <LanguageSelection>en-US</LanguageSelection>\n"
         "</Recipient>\n"
         "<CustomerXML>\n"
         "  <Receipt>\n"
         "    <RootItemReceipt " +
         ReceiptAttributes() +
         ">\n"
         "      <Items>\n"
         "        <Item ItemNo=\"1\" UPC=\"012345678905\" Description=\"Wool Scarf, Navy\" Qty=\"1\" Price=\"24.99\"/>\n"
         "        <Item ItemNo=\"2\" UPC=\"012345678912\" Description=\"Gift Card Sleeve\" Qty=\"2\" Price=\"4.99\"/>\n"
         "      </Items>\n"
         "      <PrintableTenders>\n"
         "        <Tender Type=\"Visa\" Amount=\"37.07\" Last4=\"1234\"/>\n"
         "      </PrintableTenders>\n"
         "      <SO/>\n"
         "    </RootItemReceipt>\n"
         "  </Receipt>\n"
         "</CustomerXML>\n"
         "<TransactionData>\n"
         "  <TransactionSettings>\n"
         "    <CurrencyType>USD</CurrencyType>\n"
         "    <OutputLanguage>en-US</OutputLanguage>\n"
         "    <TotalAmount>37.07</TotalAmount>\n"
         "  </TransactionSettings>\n"
         "  <DetailedTransactionData>\n"
         "    <ProductIDType>UPC</ProductIDType>\n"
         "    <ProductId>012345678905</ProductId>\n"
         "    <DepartmentCode>ACC</DepartmentCode>\n"
         "    <Quantity>\n"
         "      <QuantitySoldType>Each</QuantitySoldType>\n"
         "      <QuantitySold>1</QuantitySold>\n"
         "    </Quantity>\n"
         "    <Price>\n"
         "      <DollarAmount>24.99</DollarAmount>\n"
         "      <ExtDollarAmount>24.99</ExtDollarAmount>\n"
         "    </Price>\n"
         "    <Discount>\n"
         "      <DiscountPercent>0</DiscountPercent>\n"
         "      <DiscountAmount>0.00</DiscountAmount>\n"
         "      <DiscountDescription>None</DiscountDescription>\n"
         "    </Discount>\n"
         "    <Tax>\n"
         "      <TaxAmount>1.50</TaxAmount>\n"
         "      <TaxPercent>6.0</TaxPercent>\n"
         "    </Tax>\n"
         "    <Description>Wool Scarf, Navy</Description>\n"
         "  </DetailedTransactionData>\n"
         "  <TenderTypeData>\n"
         "    <TenderType>Visa</TenderType>\n"
         "    <TotalAmount>37.07</TotalAmount>\n"
         "  </TenderTypeData>\n"
         "  <TotalsTransactionData>\n"
         "    <TotalTax>\n"
         "      <TotalTaxAmount>2.10</TotalTaxAmount>\n"
         "      <TaxPercent>6.0</TaxPercent>\n"
         "    </TotalTax>\n"
         "    <Totals>\n"
         "      <SubTotalAmount>34.97</SubTotalAmount>\n"
         "      <DiscountTotalAmount>0.00</DiscountTotalAmount>\n"
         "      <TotalAmount>37.07</TotalAmount>\n"
         "    </Totals>\n"
         "  </TotalsTransactionData>\n"
         "</TransactionData>\n";
}

}  // namespace

const std::string& SampleSaleTemplate() {
  // A function-local static is initialised once, on the first call, even when calls come from
  // several threads, and the returned reference stays valid for the rest of the program's run.
  static const std::string text = BuildTemplate();
  return text;
}

std::string SampleSaleDocument(const std::string& ADate, const std::string& ATime) {
  // The placeholders are replaced in the order {0}, {1}, {2}, each in the text left by the one
  // before; the template holds each placeholder exactly once.
  return ReplaceAll(ReplaceAll(ReplaceAll(SampleSaleTemplate(), "{0}", SampleMerchantNumber), "{1}", ADate), "{2}",
                    ATime);
}

}  // namespace norvo
