/*
 * Builds and reads the enciphered XML messages exchanged with the support service. A request
 * becomes one element with a RequestType attribute: its common elements interleaved with random
 * filler elements, then the subclass's properties, dumped without declaration and enciphered with
 * TCrypt under SupportEnvelopeKey. Reading runs the other way: decipher and trim, parse as UTF-8,
 * take the REQUEST or RESPONSE root, and copy the children that are present into the fields. A
 * response reuses the request's reading and then parses again, accepting only a RESPONSE root and
 * raising on failure.
 */
#include "notify/support_envelope.h"

#include <libxml/parser.h>

#include <memory>
#include <random>

#include "connector/support_settings.h"
#include "foundation/date_time.h"
#include "foundation/des_crypt.h"
#include "foundation/exception.h"
#include "foundation/log_routines.h"
#include "foundation/xml_readers.h"

namespace norvo {

namespace {

const char kAlphabet[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ1234567890_";
// 26 lower-case letters, 26 upper-case letters, 10 digits and the underscore; the terminating NUL
// is not counted.
constexpr int kAlphabetSize = 63;
// The first character of a random text is always a letter, so a filler name never starts with a
// digit, which XML element names may not do.
constexpr int kFirstCharSize = 51;  // a to z and A to Y

const xmlChar* X(const char* s) { return reinterpret_cast<const xmlChar*>(s); }

struct DocFree {
  void operator()(xmlDocPtr d) const { xmlFreeDoc(d); }
};
using DocPtr = std::unique_ptr<xmlDoc, DocFree>;

std::string TrimBlanksAndBreaks(const std::string& s) {
  const char* ws = " \t\r\n";
  std::size_t b = s.find_first_not_of(ws);
  if (b == std::string::npos) return {};
  std::size_t e = s.find_last_not_of(ws);
  return s.substr(b, e - b + 1);
}

// The message element: the document's REQUEST element, or its RESPONSE element.
xmlNodePtr MessageElement(xmlDocPtr doc, const char* preferred = "REQUEST", const char* other = "RESPONSE") {
  xmlNodePtr root = xmlDocGetRootElement(doc);
  for (const char* name : {preferred, other})
    if (name && root && xmlStrcmp(root->name, X(name)) == 0) return root;
  return nullptr;
}

std::mt19937& Generator() {
  // One generator per thread, seeded once from random_device, so concurrent messages never share
  // its state.
  thread_local std::mt19937 gen{std::random_device{}()};
  return gen;
}

}  // namespace

std::string RequestTypeName(TRequestType Value) {
  switch (Value) {
    case TRequestType::rqUndefined: return "rqUndefined";
    case TRequestType::rqLogRequest: return "rqLogRequest";
  }
  // Reached only for a value outside the enum's cases.
  return "rqUndefined";
}

std::string ResponseTypeName(TResponseType Value) {
  switch (Value) {
    case TResponseType::rsUndefined: return "rsUndefined";
    case TResponseType::rsSuccess: return "rsSuccess";
  }
  return "rsUndefined";
}

TResponseType StrToResponseType(const std::string& Text) {
  return Text == "rsSuccess" ? TResponseType::rsSuccess : TResponseType::rsUndefined;
}

// ---- TAbstractRequest ----

TAbstractRequest::TAbstractRequest() = default;
TAbstractRequest::~TAbstractRequest() = default;

// A non-positive Length gives an empty text. For Length 8 the result is one character drawn from
// the first 51 of the alphabet, then 7 drawn from all 63.
std::string TAbstractRequest::RandomText(int Length) {
  std::string out;
  if (Length <= 0) return out;
  out.reserve(static_cast<std::size_t>(Length));
  std::uniform_int_distribution<int> first(0, kFirstCharSize - 1), any(0, kAlphabetSize - 1);
  out += kAlphabet[first(Generator())];
  for (int i = 1; i < Length; ++i) out += kAlphabet[any(Generator())];
  return out;
}

void TAbstractRequest::AddFillerElement(xmlNodePtr Element) {
  // An 8-character random element name with 32 random characters of content.
  AddTextElement(Element, RandomText(8).c_str(), RandomText(32));
}

// The element is created empty; an empty Text leaves it without content.
xmlNodePtr TAbstractRequest::AddTextElement(xmlNodePtr Element, const char* Name, const std::string& Text) {
  xmlNodePtr child = xmlNewChild(Element, nullptr, X(Name), nullptr);
  if (!child) throw Exception(std::string("Cannot create the XML element ") + Name);
  // Raw text: the serialiser escapes it.
  if (!Text.empty()) xmlNodeAddContentLen(child, X(Text.c_str()), static_cast<int>(Text.size()));
  return child;
}

void TAbstractRequest::WriteCommonElements(xmlNodePtr Element) {
  AddFillerElement(Element);
  AddTextElement(Element, "HardwareSignature", HardwareSignature);
  AddFillerElement(Element);
  AddTextElement(Element, "ClientID", ClientID);
  AddFillerElement(Element);
  AddTextElement(Element, "Timestamp", Timestamp);
  AddFillerElement(Element);
}

std::string TAbstractRequest::AsString() {
  // The timestamp is taken each time the message is written, down to milliseconds (zzz).
  Timestamp = FormatDateTime("yyyymmddhhnnsszzz", Now());
  DocPtr doc(xmlNewDoc(X("1.0")));
  if (!doc) throw Exception("Cannot create an XML document");
  xmlNodePtr root = xmlNewDocNode(doc.get(), nullptr, X(ElementName()), nullptr);
  if (!root) throw Exception("Cannot create the XML message element");
  xmlDocSetRootElement(doc.get(), root);
  xmlSetProp(root, X("RequestType"), X(RequestTypeName(FRequestType).c_str()));
  WriteCommonElements(root);
  WritePropertiesToXML(root);

  // The element alone, unindented and without an XML declaration.
  std::unique_ptr<xmlBuffer, decltype(&xmlBufferFree)> buf(xmlBufferCreate(), &xmlBufferFree);
  if (!buf || xmlNodeDump(buf.get(), doc.get(), root, 0, 0) < 0) throw Exception("Cannot write the XML message");
  std::string text(reinterpret_cast<const char*>(xmlBufferContent(buf.get())),
                   static_cast<std::size_t>(xmlBufferLength(buf.get())));
  // TrimBeforeEnciphering decides whether the leading and trailing blanks and line breaks are
  // removed.
  if (TrimBeforeEnciphering()) text = TrimBlanksAndBreaks(text);
  TCrypt crypt(SupportEnvelopeKey());
  return crypt.EncStr(text);
}

std::string TAbstractRequest::DecipherText(const std::string& Value) {
  TCrypt crypt(SupportEnvelopeKey());
  // The deciphered text is trimmed so that the first-character check in SetAsString sees the
  // opening '<'.
  return TrimBlanksAndBreaks(crypt.DecStr(Value));
}

xmlDocPtr TAbstractRequest::ParseDocument(const std::string& Text) {
  // The deciphered text is UTF-8 whatever a declaration in it says; no network, no entities.
  xmlDocPtr doc = xmlReadMemory(Text.data(), static_cast<int>(Text.size()), nullptr, "UTF-8",
                                XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
  // The caller owns the returned document; the callers here hand it to DocPtr.
  if (!doc) throw Exception("The deciphered message is not well-formed XML");
  return doc;
}

void TAbstractRequest::SetAsString(const std::string& Value) {
  // step names the stage in progress so that the logged exception says where reading stopped.
  std::string step = "deciphering the message";
  try {
    const std::string text = DecipherText(Value);
    if (text.empty() || text[0] != '<') throw Exception("The deciphered message is empty or is no XML");
    step = "parsing XML into document";
    DocPtr doc(ParseDocument(text));
    step = "getting request node";
    xmlNodePtr node = MessageElement(doc.get());
    if (!node) throw Exception("The message has no REQUEST or RESPONSE element");
    // Each field is overwritten only when its child is present, and the current value is the
    // default passed, so a missing element keeps what the object had.
    if (FindXMLChild(node, "HardwareSignature")) {
      step = "getting hardware signature node";
      HardwareSignature = GetXMLChildString(node, "HardwareSignature", HardwareSignature);
    }
    if (FindXMLChild(node, "ClientID")) {
      step = "getting client ID node";
      ClientID = GetXMLChildString(node, "ClientID", ClientID);
    }
    if (FindXMLChild(node, "Timestamp")) {
      step = "getting timestamp node";
      Timestamp = GetXMLChildString(node, "Timestamp", Timestamp);
    }
    step = "calling ReadPropertiesFromXML";
    ReadPropertiesFromXML(node);
  } catch (const std::exception& e) {
    // Failures are logged and swallowed: the fields keep whatever was read before the error.
    LogExc(e, "TAbstractRequest.SetAsString while " + step);
  }
}

void TAbstractRequest::ReadPropertiesFromXML(xmlNodePtr) {}

// ---- TRegistrationRequest ----

void TRegistrationRequest::WritePropertiesToXML(xmlNodePtr Element) {
  AddTextElement(Element, "SerialNumber", SerialNumber);
  AddFillerElement(Element);
}

void TRegistrationRequest::ReadPropertiesFromXML(xmlNodePtr Node) {
  static const char* kArea = "ReadPropertiesFromXML";
  LogEnter(0, kArea);
  try {
    struct Item {
      const char* name;
      std::string* field;
      const char* missing;
    } items[] = {
        {"SerialNumber", &SerialNumber, "     serial number node wasn't found"},
        {"HardwareSignature", &HardwareSignature, "     hardware signature node wasn't found"},
        {"Timestamp", &Timestamp, "     timestamp node wasn't found"},
    };
    for (const Item& item : items) {
      // A missing child is only a warning; the field keeps its value and the next item is still
      // read.
      if (FindXMLChild(Node, item.name))
        *item.field = GetXMLChildString(Node, item.name, *item.field);
      else
        LogMsg(0, item.missing, LogTagWarning, kArea);
    }
  } catch (const std::exception& e) {
    LogExc(e, kArea);
  }
  LogExit(0, kArea);
}

// ---- TLogRequest ----

TLogRequest::TLogRequest() { FRequestType = TRequestType::rqLogRequest; }

void TLogRequest::WritePropertiesToXML(xmlNodePtr Element) {
  // The base writes SerialNumber and a filler first, so the serial number appears both as
  // SerialNumber and as SerialNum.
  TRegistrationRequest::WritePropertiesToXML(Element);
  const std::pair<const char*, std::string> items[] = {
      {"EventDatetime", EventDatetime}, {"Level", std::to_string(Level)}, {"LogType", LogType},
      {"LogMessage", LogMessage},       {"Area", Area},                   {"ClientID", ClientID},
      {"SerialNum", SerialNumber},      {"ProductID", ProductID},         {"Version", Version},
      {"LicenseInfo", LicenseInfo},
  };
  for (const auto& [name, text] : items) {
    AddTextElement(Element, name, text);
    // Each property is followed by its own filler element.
    AddFillerElement(Element);
  }
}

void TLogRequest::ReadPropertiesFromXML(xmlNodePtr Node) {
  TRegistrationRequest::ReadPropertiesFromXML(Node);
  if (!Node) return;
  // The message element of Node's document.
  xmlNodePtr msg = xmlDocGetRootElement(Node->doc);
  if (!msg) return;
  auto read = [msg](const char* name, std::string& field) {
    if (FindXMLChild(msg, name)) field = GetXMLChildString(msg, name, field);
  };
  read("EventDatetime", EventDatetime);
  // When Level is present, 1 is the default handed to GetXMLChildInteger.
  if (FindXMLChild(msg, "Level")) Level = GetXMLChildInteger(msg, "Level", 1);
  if (FindXMLChild(msg, "LogType")) {
    LogType = GetXMLChildString(msg, "LogType", LogType);
    // A LogType element that is present but empty falls back to LogTagInfo.
    if (LogType.empty()) LogType = LogTagInfo;
  }
  read("LogMessage", LogMessage);
  read("Area", Area);
  read("ClientID", ClientID);
  read("SerialNum", SerialNumber);
  read("ProductID", ProductID);
  read("Version", Version);
  read("LicenseInfo", LicenseInfo);
}

// ---- TAbstractResponse ----

TAbstractResponse::TAbstractResponse(const TAbstractRequest* ARequest) {
  Content.clear();
  // Without a request, ClientID, HardwareSignature and the request type are left as they were
  // initialised.
  if (ARequest) AssignFromRequest(ARequest);
}

void TAbstractResponse::AssignFromRequest(const TAbstractRequest* ARequest) {
  ClientID.clear();
  HardwareSignature.clear();
  FRequestType = TRequestType::rqUndefined;
  if (ARequest) {
    ClientID = ARequest->ClientID;
    HardwareSignature = ARequest->HardwareSignature;
    FRequestType = ARequest->RequestType();
  }
  // ResponseNo starts at 400 and ResponseText empty for every response built from a request,
  // whatever that request was.
  ResponseNo = 400;
  ResponseText.clear();
}

void TAbstractResponse::WriteCommonElements(xmlNodePtr Element) {
  AddFillerElement(Element);
  AddTextElement(Element, "HardwareSignature", HardwareSignature);
  AddFillerElement(Element);
  AddTextElement(Element, "ClientID", ClientID);
  AddFillerElement(Element);
  // Unlike a request, a response carries Content between ClientID and Timestamp.
  AddTextElement(Element, "Content", Content);
  AddFillerElement(Element);
  AddTextElement(Element, "Timestamp", Timestamp);
  AddFillerElement(Element);
}

void TAbstractResponse::WritePropertiesToXML(xmlNodePtr Element) {
  AddTextElement(Element, "ResponseType", ResponseTypeName(FResponseType));
  // ResponseText is written only when it is not empty; the reader treats a missing one as "".
  if (!ResponseText.empty()) AddTextElement(Element, "ResponseText", ResponseText);
  AddFillerElement(Element);
}

void TAbstractResponse::ReadPropertiesFromXML(xmlNodePtr Node) {
  // Unlike the request readers, missing children reset these fields to "" instead of keeping their
  // values.
  ResponseText = GetXMLChildString(Node, "ResponseText", "");
  Content = GetXMLChildString(Node, "Content", "");
  // Any text other than rsSuccess, an absent element included, reads as rsUndefined.
  FResponseType = StrToResponseType(GetXMLChildString(Node, "ResponseType", ""));
  HardwareSignature = GetXMLChildString(Node, "HardwareSignature", "");
}

void TAbstractResponse::SetAsString(const std::string& Value) {
  // The base pass logs and swallows its failures. The pass below deciphers and parses again,
  // accepts only a RESPONSE root and raises, so a bad reply reaches the caller.
  TAbstractRequest::SetAsString(Value);
  const std::string text = DecipherText(Value);
  if (text.empty() || text[0] != '<') throw Exception("The support service's reply is empty or is no XML");
  DocPtr doc(ParseDocument(text));
  xmlNodePtr node = MessageElement(doc.get(), "RESPONSE", nullptr);
  if (!node) throw Exception("The support service's reply has no RESPONSE element");
  ReadPropertiesFromXML(node);
}

}  // namespace norvo
