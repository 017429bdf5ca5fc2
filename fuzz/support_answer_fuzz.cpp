// The support service's answer, as the notifier takes it: the reply bytes (ANSI) to UTF-8, then
// deciphered and read as the RESPONSE document. Each input is tried as the raw reply (hexadecimal
// text, or anything a peer may send) and as the deciphered XML (enciphered here with the envelope
// key first). A reply that cannot be read raises the program's own error, nothing else; and a
// reply written by the response class reads back to the same fields.
#include <string>

#include "connector/support_settings.h"
#include "foundation/ansi_codepage.h"
#include "foundation/des_crypt.h"
#include "foundation/exception.h"
#include "fuzz_support.h"
#include "notify/support_envelope.h"

using namespace norvo;
using norvo::fuzz::Check;
using norvo::fuzz::Shown;

namespace {

void Answer(const std::string& AReply) {
  TAbstractResponse response;
  try {
    response.SetAsString(AnsiToUtf8(AReply));
  } catch (const Exception&) {
    // Logged by the notifier; the notification counts as failed.
  }
  (void)ResponseTypeName(response.ResponseType());
}

// A text an XML element can carry and that survives the ANSI code page: printable, no blanks at
// its ends (the envelope trims the document), no control characters.
bool Carried(const std::string& AText) {
  if (AnsiToUtf8(Utf8ToAnsi(AText)) != AText) return false;
  for (const char c : AText)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return false;
  return AText.empty() || (AText.front() != ' ' && AText.back() != ' ');
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  SetAnsiCodePage("WINDOWS-1252");  // the file and envelope code page, whatever the machine sets
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* AData, size_t ASize) {
  const std::string text = norvo::fuzz::InputText(AData, ASize);
  static TCrypt crypt(SupportEnvelopeKey());

  Answer(text);
  Answer(Utf8ToAnsi(crypt.EncStr(text)));

  // A reply written by the response class reads back.
  const auto f = norvo::fuzz::Fields(text, 3);
  if (Carried(f[0]) && Carried(f[1]) && Carried(f[2])) {
    TAbstractResponse sent;
    sent.ClientID = f[0];
    sent.HardwareSignature = f[1];
    sent.ResponseText = f[2];
    sent.SetResponseType(f[2].size() % 2 ? TResponseType::rsSuccess : TResponseType::rsUndefined);
    TAbstractResponse got;
    got.SetAsString(AnsiToUtf8(Utf8ToAnsi(sent.AsString())));
    Check(got.ResponseText == sent.ResponseText && got.HardwareSignature == sent.HardwareSignature &&
              got.ClientID == sent.ClientID && got.ResponseType() == sent.ResponseType(),
          "a written reply reads back with other fields: \"" + Shown(f[0]) + "\", \"" + Shown(f[1]) + "\", \"" +
              Shown(f[2]) + "\" -> \"" + Shown(got.ClientID) + "\", \"" + Shown(got.HardwareSignature) + "\", \"" +
              Shown(got.ResponseText) + "\"");
  }
  return 0;
}
