#pragma once
// The DES string cipher of the support-notification envelope: DES in CBC mode with a fixed
// initialization vector, blank padding and hexadecimal text, byte for byte what the support
// service at the other end expects.
//
// The key text becomes bytes in the ANSI code page; 8 bytes select single DES, 16 bytes two-key
// triple DES (third key equal to the first), 24 bytes three-key triple DES. Text is turned into
// ANSI bytes, padded with blanks (0x20) to a whole number of 8-byte blocks (nothing is added when
// it is already aligned), enciphered and written as upper-case hexadecimal digits. Deciphering
// reverses this and strips the trailing blanks.
//
// Every call takes the object's lock, so one object may be shared by threads; the last-error
// text belongs to the object.
#include <string>
#include <vector>

#include "foundation/exception.h"
#include "foundation/mutex.h"

namespace norvo {

// Raised by the cipher for a key it cannot use, a text that is not a ciphertext, or a failure of
// the cryptographic library.
class ECryptError : public Exception {
 public:
  using Exception::Exception;
  std::string ClassName() const override { return "ECryptError"; }
};

class TDESCrypt {
 public:
  // Sets the key to Password (UTF-8 text); raises as SetKey does.
  explicit TDESCrypt(const std::string& Password);
  virtual ~TDESCrypt();
  TDESCrypt(const TDESCrypt&) = delete;
  TDESCrypt& operator=(const TDESCrypt&) = delete;

  // The key text as given (UTF-8).
  std::string Key() const;
  // Loads a new key. An empty key raises Exception("No value passed into SetKey"); a key that is
  // not 8, 16 or 24 bytes in the ANSI code page raises ECryptError. On failure the object keeps
  // no usable key (later EncStr/DecStr calls raise).
  void SetKey(const std::string& Value);

  // Enciphers the UTF-8 text S; returns upper-case hexadecimal text (empty for an empty S).
  std::string EncStr(const std::string& S);
  // Deciphers the hexadecimal text S (either case, surrounding white space ignored) and returns
  // the UTF-8 plain text without its trailing blanks. Raises ECryptError when S is not
  // hexadecimal, has an odd number of digits or is not a whole number of 8-byte blocks.
  std::string DecStr(const std::string& S);

  // The failure text of the last SetKey, EncStr or DecStr of this object ("" after a success):
  // the exception's class name, " in ", the cipher's class name, ".<method>: " and the message.
  std::string LastError() const;

  virtual std::string ClassName() const { return "TDESCrypt"; }

 private:
  void Fail(const std::exception& e, const char* method) REQUIRES(FCS);

  mutable TMutex FCS;
  std::string FKey GUARDED_BY(FCS);                       // the key as given (UTF-8)
  std::vector<unsigned char> FKeyBytes GUARDED_BY(FCS);  // 24 bytes for the EDE3 cipher; empty when unusable
  std::string FLastError GUARDED_BY(FCS);
};

// The cipher under the name the rest of the program creates it by.
class TCrypt : public TDESCrypt {
 public:
  using TDESCrypt::TDESCrypt;
  std::string ClassName() const override { return "TCrypt"; }
};

}  // namespace norvo
