#pragma once
// Zip archive wrapper: the feed processor puts a run's batch files into one archive before
// sending it. TQXZip is the abstract archive; TQXSystemZip is the one implementation (a new
// archive written by TZipWriter, an existing one read and changed with libzip).

#include <string>

#include "foundation/exception.h"
#include "foundation/zip_writer.h"

struct zip;

namespace norvo {

class TQXLogger;

class EQXZipException : public Exception {
 public:
  using Exception::Exception;
  std::string ClassName() const override { return "EQXZipException"; }
};

class EQXZipUnsupportedOperation : public EQXZipException {
 public:
  using EQXZipException::EQXZipException;
  std::string ClassName() const override { return "EQXZipUnsupportedOperation"; }
};

class TQXZip {
 public:
  // ALogger is not owned; nullptr means no logging at all.
  TQXZip(const std::string& AZipFilePath, TQXLogger* ALogger);
  virtual ~TQXZip() = default;
  TQXZip(const TQXZip&) = delete;
  TQXZip& operator=(const TQXZip&) = delete;

  virtual void Init() = 0;
  virtual void Fini() = 0;
  // Adds every entry of the pattern's folder whose name matches the pattern's file mask.
  virtual void AppendFiles(const std::string& filePattern, bool recurse) = 0;
  // Adds the one file of that path under its own name; its name is taken literally, never as a
  // mask (a batch file named "*.xml" adds that file and no other). A missing file raises, and so
  // does anything but a regular file under that name (a link is not followed). A new archive
  // (NewZip) deflates the file into its file on disk at once, through the descriptor that was
  // checked; an archive opened with OpenZip reads the file when it is written, and only while that
  // name still holds the file that was added: else writing the archive fails.
  virtual void AppendFile(const std::string& filePath) = 0;
  virtual void CloseZip() = 0;
  virtual void DeleteEntry(const std::string& entryName) = 0;
  // Creates a new archive; False (nothing opened) when a file of that name exists.
  virtual bool NewZip(const std::string& zipFilePath) = 0;
  // Opens an existing archive for reading and writing; False when it does not exist.
  virtual bool OpenZip(const std::string& zipPath) = 0;
  virtual void Unzip(const std::string& dirPath, const std::string& pattern, bool verbose) = 0;

  const std::string& ZipFilePath() const { return FZipFilePath; }

 protected:
  void exc(const std::exception& E, const std::string& AMethod);
  void info(int ALevel, const std::string& AMsg, const std::string& AArea);
  void logenter(int ALevel, const std::string& AArea);
  void logexit(int ALevel, const std::string& AArea);

  std::string FZipFilePath;
  TQXLogger* FLogger;
};

class TQXSystemZip : public TQXZip {
 public:
  TQXSystemZip(const std::string& AZipFilePath, TQXLogger* ALogger);
  ~TQXSystemZip() override;

  void Init() override;
  void Fini() override;
  void AppendFiles(const std::string& filePattern, bool recurse) override;
  void AppendFile(const std::string& filePath) override;
  void CloseZip() override;
  void DeleteEntry(const std::string& entryName) override;
  bool NewZip(const std::string& zipFilePath) override;
  bool OpenZip(const std::string& zipPath) override;
  void Unzip(const std::string& dirPath, const std::string& pattern, bool verbose) override;

 private:
  template <typename F>
  auto Framed(const std::string& AOperation, F&& AWork) -> decltype(AWork());
  void DiscardOpenArchive();
  // Adds the file AFullName to the open archive as the entry AName (or FZipName when set).
  void AddFile(const std::string& AFullName, const std::string& AName);

  // A new archive, written as files are added; not open when none is.
  TZipWriter FWriter;
  // An existing archive opened for reading and writing; nullptr when none is open.
  zip* FZipper = nullptr;
  std::string FOpenPath;
  // Archive name given to each added file; empty, so every file is stored under its own name.
  std::string FZipName;
  // Why a file added to the open archive could not be read when it was written; empty else.
  std::string FReadFailure;
};

}  // namespace norvo
