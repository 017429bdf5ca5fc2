// The batch files of a feed run: naming, writing, the XSLT step, and the hand-over of each file,
// or of the zip archive that holds them, to the transports.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>

#include "connector/batch_file_name.h"
#include "connector/connector_common.h"
#include "foundation/stop_request.h"
#include "feeds/batch_folder.h"
#include "feeds/feed_processor.h"
#include "notify/support_notifier.h"
#include "feeds/xslt_transform.h"
#include "foundation/ansi_codepage.h"
#include "foundation/log_routines.h"
#include "foundation/logging.h"
#include "foundation/paths_and_flags.h"
#include "foundation/string_utils.h"
#include "foundation/zip_archive.h"

namespace norvo {

namespace {

long long FileSizeOrMinusOne(const std::string& APath) {
  std::error_code ec;
  const auto size = std::filesystem::file_size(APath, ec);
  return ec ? -1 : static_cast<long long>(size);
}

}  // namespace

std::string TFeedProcessor::BatchPathBuiltNow(const std::string& AClientID, const std::string& AEnding) {
  const std::string& pattern = FFeedConfig->FileNameSpec;
  const bool timed = pattern.find("[TIME]") != std::string::npos;
  TDateTime at = Now();
  for (int attempt = 0;; ++attempt) {
    const std::string base =
        PathCombine(AppDir, "Batch", BuildBatchFileName(pattern, AClientID, FFeedConfig->Description, at));
    std::error_code ec;
    // A pattern without the time names the same file on purpose: the later file replaces it.
    if (!timed || !std::filesystem::exists(base + AEnding, ec)) return base;
    // Another file of this second (another feed of the same store): the name of the next second,
    // built once the clock has reached it, so the earlier file is never overwritten.
    if (attempt >= 60) throw EInOutError("The batch file " + Quoted(base + AEnding) + " already exists");
    LogMsg(2, "The batch file " + Quoted(base + AEnding) + " already exists; waiting for the next second",
           LogTagInfo, "OpenBatchFile");
    const TDateTime next = (std::floor(at * SecsPerDay + 1e-6) + 1.0) / SecsPerDay;
    const double waitMs = (next - Now()) * MSecsPerDay;
    if (waitMs > 0 && WaitForStop(std::chrono::milliseconds(static_cast<long long>(std::min(waitMs, 1000.0)) + 1))) {
      throw EStopCaused<EInOutError>("Service is closing: no batch file was written for " + Quoted(base + AEnding));
    }
    at = std::max(Now(), next);
  }
}

void TFeedProcessor::OpenBatchFile() {
  const std::string chunk = FFeedConfig->ChunkExport ? "_" + std::to_string(FChunkCount) : std::string();
  FBatchFilenameOnly = BatchPathBuiltNow(FClientID, chunk + FExtension) + chunk;
  FBatchFilename = FBatchFilenameOnly + FExtension;
  CloseBatchFile();
  // Written under a temporary name; the file takes its name when the store entry's export is done.
  if (!FBatchFolder) FBatchFolder = std::make_unique<TBatchFolder>(PathCombine(AppDir, "Batch"));
  FOutput = FBatchFolder->CreateTemporary(std::filesystem::path(FBatchFilename).filename().string(), FBatchTempname);
  FBatchFileEmpty = true;
}

void TFeedProcessor::PublishBatchFiles() {
  if (FBatchFolder) FBatchFolder->Publish();
  FBatchFolder.reset();
}

void TFeedProcessor::DiscardBatchFiles() {
  if (FBatchFolder) FBatchFolder->Discard();
  FBatchFolder.reset();
}

void TFeedProcessor::WriteBatchBytes(std::string_view ABytes) {
  std::size_t written = 0;
  while (written < ABytes.size()) {
    const ssize_t n = ::write(FOutput, ABytes.data() + written, ABytes.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) throw EInOutError("Unable to write to " + Quoted(FBatchFilename) + ". " + std::strerror(errno));
    written += static_cast<std::size_t>(n);
  }
  if (!ABytes.empty()) FBatchFileEmpty = false;
}

void TFeedProcessor::CloseBatchFile() {
  if (FOutput >= 0) {
    const int fd = FOutput;
    FOutput = -1;
    if (::close(fd) != 0) throw EInOutError("Unable to close " + Quoted(FBatchFilename));
  }
}

void TFeedProcessor::WriteToBatchfile(TStringBuilder& ABuilder) {
  const std::string area = "WriteToBatchfile";
  TFeedConfig& feed = *FFeedConfig;
  std::string step;
  LogEnter(9, area, "");
  try {
    if (feed.ChunkExport) {
      ++FChunkCount;
      step = "opening output file";
      OpenBatchFile();
    }
    step = "converting builder to string";
    LogInfo(9, step, area);
    const std::string& text = ABuilder.ToString();
    if (GetGlobalLogLevel() >= 9) {
      LogMsg(9, "converting " + std::to_string(Utf8Length(text)) + " to string", LogTagInfo, area);
    }
    // A text of 7-bit ASCII is written as it stands; any other is converted to the code page.
    const bool ascii = IsAscii(text);
    const std::string converted = ascii ? std::string() : Utf8ToAnsi(text);
    const std::string& bytes = ascii ? text : converted;
    if (!bytes.empty()) {
      // An XML file is in the code page: its first line says so, or no XML reader takes a value
      // beyond ASCII.
      std::string declaration;
      if (FBatchFileEmpty && FRESTBO && FRESTBO->Format() == atXML) {
        declaration = AnsiXmlDeclaration();
        if (!declaration.empty()) declaration += "\r\n";
      }
      step = "writing string to output stream";
      WriteBatchBytes(declaration);
      WriteBatchBytes(bytes);
      LogMsg(2, std::to_string(declaration.size() + bytes.size()) + " bytes written out to " + Quoted(FBatchFilename),
             LogTagInfo, area);
      LogMsg(9, "Clearing builder", LogTagInfo, area);
      ABuilder.Clear();
    } else {
      LogMsg(2, "Buffer was empty", LogTagInfo, area);
    }
    if (feed.ChunkExport) {
      if (feed.Format == etXSLT) {
        step = "closing output file";
        CloseBatchFile();
        // Spelt so on purpose: the system's own step text, which log readers search for as it stands.
        step = "transformingn data";
        LogInfo(9, step, area);
        if (feed.VRGUpload) {
          TransformVRGData(FBatchTempname, FBatchTempname);
        } else if (!feed.XSLTFilename.empty()) {
          TransformData(FBatchTempname, FBatchTempname, feed.XSLTFilename);
        }
        LogMsg(2, FBatchFilenameOnly + FExtension + " generated", LogTagInfo, area);
        step = "adding filename to list of generated files";
        LogInfo(9, step, area);
        FGeneratedFiles.push_back(FBatchFilenameOnly + FExtension);
      } else {
        LogMsg(2, FBatchFilename + " generated", LogTagInfo, area);
        step = "adding filename to list of generated files";
        LogInfo(9, step, area);
        FGeneratedFiles.push_back(FBatchFilename);
      }
    }
    step = "closing output file";
    LogInfo(9, step, area);
    if (feed.ChunkExport) CloseBatchFile();
  } catch (const std::exception& e) {
    LogExc(e, area + " while " + step, "");
    if (feed.ChunkExport) {
      try {
        CloseBatchFile();
      } catch (...) {
        // The export's own error is the one to report.
      }
    }
    throw;
  }
  LogExit(9, area, "");
}

void TFeedProcessor::TransformData(const std::string& ASourceFilename, const std::string& ATargetFilename,
                                   const std::string& AXSLTFilename) {
  LogMsg(9, "BEGIN", LogTagEnter, "TransformData");
  try {
    TransformXSLTFile(ASourceFilename, ATargetFilename, AXSLTFilename);
  } catch (const std::exception& e) {
    // The endpoint asked for the transformed format: the untransformed file is never sent. The
    // store entry fails, and the feed keeps its last-run time.
    // The file is named as it is sent, not by the temporary name it is written under.
    const std::string message = FBatchFolder ? FBatchFolder->WithFinalNames(ExceptionMessage(e)) : ExceptionMessage(e);
    ReportError(ExceptionClassName(e) + " occurred while transforming data: " + message, "TransformData");
    LogMsg(9, "END", LogTagExit, "TransformData");
    RaiseWithFinalNames(e, FBatchFolder.get());
  }
  LogMsg(9, "END", LogTagExit, "TransformData");
}

void TFeedProcessor::TransformVRGData(const std::string& ASourceFilename, const std::string& ATargetFilename) {
  std::error_code ec;
  if (std::filesystem::equivalent(ASourceFilename, ATargetFilename, ec) || ASourceFilename == ATargetFilename) return;
  std::filesystem::remove(ATargetFilename, ec);
  std::filesystem::rename(ASourceFilename, ATargetFilename, ec);
}

void TFeedProcessor::TransmitFiles(const std::string& AClientID, const std::vector<std::string>& AList,
                                   TFeedConfig& AFeedConfig, TSupportNotifier* ANotifier) {
  const std::string area = "TransmitFiles";
  std::string step;
  LogEnter(9, area, "");
  FFilesTaken.clear();
  FFilesToSend = AList.empty() ? 0 : AFeedConfig.ZipFileBeforeTransmit ? 1 : static_cast<int>(AList.size());
  try {
    if (AList.empty()) {
      LogMsg(1, "No exported data generated; skipping transmission", LogTagInfo, area);
      LogExit(9, area, "");
      return;
    }
    if (AFeedConfig.ZipFileBeforeTransmit) {
      step = "zipping files";
      const std::string zipPath = BatchPathBuiltNow(AClientID, ".zip") + ".zip";
      LogMsg(9, "Zipping files prior to transmission.  tmpZipPath = " + Quoted(zipPath), LogTagInfo, area);
      // An archive of that name from an earlier run is replaced, not appended to: the new one is
      // written under a temporary name and renamed over it once whole.
      std::error_code ec;
      if (std::filesystem::exists(zipPath, ec)) {
        LogMsg(2, "Replacing the earlier zip file " + Quoted(zipPath), LogTagInfo, area);
      }
      TBatchFolder folder(std::filesystem::path(zipPath).parent_path().string());
      const std::string tempZip = folder.ReserveTemporary(std::filesystem::path(zipPath).filename().string());
      LogMsg(9, "Creating new zip file", LogTagInfo, area);
      try {
        {
          TQXSystemZip zip(tempZip, GlobalLogger);
          if (!zip.NewZip(tempZip)) throw EQXZipException("Unable to create the zip file " + Quoted(zipPath));
          auto closeZip = [&] {
            LogMsg(1, "Zip file size prior to closing is " + std::to_string(FileSizeOrMinusOne(tempZip)), LogTagInfo,
                   area);
            zip.CloseZip();
            LogMsg(1, "Zip file size after closing is " + std::to_string(FileSizeOrMinusOne(tempZip)), LogTagInfo,
                   area);
          };
          try {
            for (const auto& file : AList) {
              // Each file of this run by its own name: a name is never taken as a mask.
              LogMsg(9, "Appending file " + Quoted(file), LogTagInfo, area);
              zip.AppendFile(file);
              LogMsg(1, "  ...appended, zip file size is " + std::to_string(FileSizeOrMinusOne(tempZip)), LogTagInfo,
                     area);
            }
            LogMsg(9, "Successfully completed zipping list of files", LogTagInfo, area);
          } catch (...) {
            try {
              closeZip();
            } catch (...) {
              // The zip's own error is the one to raise.
            }
            throw;
          }
          closeZip();
        }
        // The archive library creates the file with the umask's mode; it is set on the file itself.
        folder.SetTemporaryMode(tempZip);
      } catch (const std::exception& e) {
        // The archive is named as it is sent, not by the temporary name it is written under.
        RaiseWithFinalNames(e, &folder);
      }
      folder.Publish();
      FExportNames = {std::filesystem::path(zipPath).filename().string()};
      step = "transmitting zip file";
      LogMsg(2, "Transmitting Zip file " + Quoted(zipPath), LogTagInfo, area);
      LogMsg(9, "Calling TransmitFTP", LogTagInfo, area);
      if (SendsTo(DeliveredToFileServer)) {
        TransmitFTP(zipPath, AFeedConfig, ANotifier);
        ++FFilesTaken[DeliveredToFileServer];
      }
      LogMsg(9, "Calling TransmitREST", LogTagInfo, area);
      if (SendsTo(DeliveredToHTTP)) {
        TransmitREST(zipPath, AFeedConfig, ANotifier);
        ++FFilesTaken[DeliveredToHTTP];
      }
      FDeliveredFiles.push_back(zipPath);
      LogMsg(2, "Transmission complete, no errors", LogTagInfo, area);
    } else {
      step = "transmitting files";
      for (const auto& file : AList) FExportNames.push_back(std::filesystem::path(file).filename().string());
      LogMsg(2, "Transmitting individual files", LogTagInfo, area);
      for (const auto& file : AList) {
        LogMsg(5, "Transmitting " + Quoted(file), LogTagInfo, area);
        LogMsg(9, "     Calling TransmitFTP", LogTagInfo, area);
        if (SendsTo(DeliveredToFileServer)) {
          TransmitFTP(file, AFeedConfig, ANotifier);
          ++FFilesTaken[DeliveredToFileServer];
        }
        LogMsg(9, "Calling TransmitREST", LogTagInfo, area);
        if (SendsTo(DeliveredToHTTP)) {
          TransmitREST(file, AFeedConfig, ANotifier);
          ++FFilesTaken[DeliveredToHTTP];
        }
        FDeliveredFiles.push_back(file);
      }
      LogMsg(2, "     Transmission complete, no errors", LogTagInfo, area);
    }
  } catch (const std::exception& e) {
    // Each layer's own ERROR line (TransmitFTP, here, Execute) is the system's behaviour; log readers rely on it.
    LogExc(e, area + " while " + step, "");
    throw;
  }
  LogExit(9, area, "");
}

}  // namespace norvo
