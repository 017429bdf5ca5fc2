/*
 * Each text is an inline constexpr std::string_view, so every file that includes this one refers
 * to the same definition and none of them needs a separate source file. The twelve table names
 * come first, then the XML declaration and the paired start and end tags, then three pieces of a
 * DATA/FILE block. The array at the end collects them all so a caller can walk every text in one
 * loop instead of naming each one.
 */
#pragma once
// The texts of the physical-inventory and message exchange, in the order the framework declares
// them: table names, the XML declaration, the element tags of an inventory sheet and the opening
// of a DATA/FILE block for an SM table. Nothing in this system writes such files.
#include <array>
#include <string_view>

namespace norvo {

// The table names, written in upper case as the framework declares them.
inline constexpr std::string_view kPIClass = "PICLASS";
inline constexpr std::string_view kPIGroup = "PIGROUP";
inline constexpr std::string_view kPISku2 = "PISKU2";
inline constexpr std::string_view kPISku3 = "PISKU3";
inline constexpr std::string_view kPISku2P = "PISKU2P";
inline constexpr std::string_view kPISku3P = "PISKU3P";
inline constexpr std::string_view kPISession = "PISESSION";
inline constexpr std::string_view kPIScan = "PISCAN";
inline constexpr std::string_view kPIDeviceScan = "PIDEVICESCAN";
inline constexpr std::string_view kMessagesInbox = "MESSAGESINBOX";
inline constexpr std::string_view kMessagesOutbox = "MESSAGESOUTBOX";
inline constexpr std::string_view kEFTTrans = "EFTTRANS";
// The quotes inside the declaration are escaped C++ quotes, so the view holds the declaration
// exactly as it would be written to a file.
inline constexpr std::string_view kPIXMLDeclaration = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>";
// The element tags come as start and end pairs: each start tag is directly followed by the end tag
// of the same element.
inline constexpr std::string_view kPISheetStart = "<PISHEET>";
inline constexpr std::string_view kPISheetEnd = "</PISHEET>";
inline constexpr std::string_view kClassesStart = "<CLASSES>";
inline constexpr std::string_view kClassesEnd = "</CLASSES>";
inline constexpr std::string_view kGroupsStart = "<GROUPS>";
inline constexpr std::string_view kGroupsEnd = "</GROUPS>";
inline constexpr std::string_view kSessionsStart = "<SESSIONS>";
inline constexpr std::string_view kSessionsEnd = "</SESSIONS>";
inline constexpr std::string_view kSessionsCSStart = "<SESSIONSCS>";
inline constexpr std::string_view kSessionsCSEnd = "</SESSIONSCS>";
inline constexpr std::string_view kSku2sStart = "<SKU2S>";
inline constexpr std::string_view kSku2sEnd = "</SKU2S>";
inline constexpr std::string_view kSku2PsStart = "<SKU2PS>";
inline constexpr std::string_view kSku2PsEnd = "</SKU2PS>";
inline constexpr std::string_view kSku3sStart = "<SKU3S>";
inline constexpr std::string_view kSku3sEnd = "</SKU3S>";
inline constexpr std::string_view kSku3PsStart = "<SKU3PS>";
inline constexpr std::string_view kSku3PsEnd = "</SKU3PS>";
// This text ends inside an open attribute value. A table suffix written after it completes the
// name that begins with "SM", and kDBFQuote then closes the quoted value. Neither text closes the
// FILE tag itself.
inline constexpr std::string_view kSMFileStart = "<DATA><FILE TABLENAME=\"SM";
inline constexpr std::string_view kDBFQuote = ".DBF\"";
inline constexpr std::string_view kDataEnd = "</DATA>";

// All of them, in their declared order.
inline constexpr std::array<std::string_view, 34> kPISheetTexts{
    kPIClass,       kPIGroup,       kPISku2,       kPISku3,          kPISku2P,       kPISku3P,       kPISession,
    kPIScan,        kPIDeviceScan,  kMessagesInbox, kMessagesOutbox, kEFTTrans,      kPIXMLDeclaration,
    kPISheetStart,  kPISheetEnd,    kClassesStart, kClassesEnd,      kGroupsStart,   kGroupsEnd,     kSessionsStart,
    kSessionsEnd,   kSessionsCSStart, kSessionsCSEnd, kSku2sStart,   kSku2sEnd,      kSku2PsStart,   kSku2PsEnd,
    kSku3sStart,    kSku3sEnd,      kSku3PsStart,  kSku3PsEnd,       kSMFileStart,   kDBFQuote,      kDataEnd,
};

}  // namespace norvo
