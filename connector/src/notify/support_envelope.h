#pragma once
// The messages exchanged with the maker's support service. A message becomes text through
// AsString(): the fields are written into a small XML document, random filler elements are mixed
// in, and the XML text is enciphered (TCrypt with the envelope key) into hexadecimal text.
// SetAsString() deciphers such a text and reads the fields back.
#include <libxml/tree.h>

#include <string>

namespace norvo {

enum class TRequestType { rqUndefined, rqLogRequest };
enum class TResponseType { rsUndefined, rsSuccess };

// Enumeration names as they travel in the XML ("rqLogRequest", "rsSuccess"...).
std::string RequestTypeName(TRequestType Value);
std::string ResponseTypeName(TResponseType Value);
// A text that names no value gives rsUndefined.
TResponseType StrToResponseType(const std::string& Text);

class TAbstractRequest {
 public:
  TAbstractRequest();
  virtual ~TAbstractRequest();
  TAbstractRequest(const TAbstractRequest&) = delete;
  TAbstractRequest& operator=(const TAbstractRequest&) = delete;

  TRequestType RequestType() const { return FRequestType; }

  // Builds the XML text (time stamp set to now, fresh filler elements) and returns it
  // enciphered as hexadecimal text. Raises when the cipher fails.
  virtual std::string AsString();
  // Deciphers Value and reads the fields back. Errors are logged under
  // "TAbstractRequest.SetAsString while <step>" and swallowed; fields not reached keep their values.
  virtual void SetAsString(const std::string& Value);

  std::string IPAddress;  // not carried in the XML
  std::string ClientID;
  std::string HardwareSignature;
  std::string Timestamp;  // "yyyymmddhhnnsszzz", local time, set when the text is built

  // A random text of Length characters from letters, digits and "_", starting with a letter
  // (a to z or A to Y).
  static std::string RandomText(int Length);

 protected:
  // The name of the message element and whether the XML text is trimmed before enciphering.
  virtual const char* ElementName() const { return "REQUEST"; }
  virtual bool TrimBeforeEnciphering() const { return true; }
  // Writes the common children of the message element (for a request: F, HardwareSignature, F,
  // ClientID, F, Timestamp, F).
  virtual void WriteCommonElements(xmlNodePtr Element);
  // Reads the fields of the concrete class from the message element.
  virtual void ReadPropertiesFromXML(xmlNodePtr Node);
  // Writes the fields of the concrete class into the message element.
  virtual void WritePropertiesToXML(xmlNodePtr Element) = 0;

  // Appends an element with a random 8-character name and a random 32-character text.
  static void AddFillerElement(xmlNodePtr Element);
  // Appends an element Name holding Text (escaped when serialised).
  static xmlNodePtr AddTextElement(xmlNodePtr Element, const char* Name, const std::string& Text);

  // Deciphers Value with the envelope key (trimmed); raises when it is no ciphertext.
  static std::string DecipherText(const std::string& Value);
  // Parses a deciphered text; raises when it is not well-formed XML.
  static xmlDocPtr ParseDocument(const std::string& Text);

  TRequestType FRequestType = TRequestType::rqUndefined;
};

class TRegistrationRequest : public TAbstractRequest {
 public:
  std::string SerialNumber;

 protected:
  void ReadPropertiesFromXML(xmlNodePtr Node) override;
  void WritePropertiesToXML(xmlNodePtr Element) override;
};

// One log event for the support service.
class TLogRequest : public TRegistrationRequest {
 public:
  TLogRequest();

  std::string EventDatetime;
  int Level = 0;
  std::string LogType;  // "ALERT", "ERROR", "EXCEPTION", "INFO" or "WARNING"
  std::string LogMessage;
  std::string Area;
  std::string ProductID;
  std::string Version;
  std::string LicenseInfo;

 protected:
  void ReadPropertiesFromXML(xmlNodePtr Node) override;
  void WritePropertiesToXML(xmlNodePtr Element) override;
};

// The support service's reply.
class TAbstractResponse : public TAbstractRequest {
 public:
  // Copies identity and request type from ARequest when it is given.
  explicit TAbstractResponse(const TAbstractRequest* ARequest = nullptr);

  // Clears identity and request type, copies them from ARequest when given, sets ResponseNo to
  // 400 and clears ResponseText.
  void AssignFromRequest(const TAbstractRequest* ARequest);

  // Reads like a request (errors logged and swallowed), then deciphers Value once more and
  // reads the RESPONSE element again; that second pass raises when the text is no reply.
  void SetAsString(const std::string& Value) override;

  TResponseType ResponseType() const { return FResponseType; }
  void SetResponseType(TResponseType Value) { FResponseType = Value; }

  int ResponseNo = 0;
  std::string ResponseText;
  std::string Content;

 protected:
  const char* ElementName() const override { return "RESPONSE"; }
  bool TrimBeforeEnciphering() const override { return false; }
  void WriteCommonElements(xmlNodePtr Element) override;
  void ReadPropertiesFromXML(xmlNodePtr Node) override;
  void WritePropertiesToXML(xmlNodePtr Element) override;

 private:
  TResponseType FResponseType = TResponseType::rsUndefined;
};

}  // namespace norvo
