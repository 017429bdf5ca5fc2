/*
 * Tests TDescriptorStream, an input stream that reads from a file descriptor already opened, here
 * mostly by OpenRegularFile. Reads in chunks of many sizes must return the file byte for byte, and
 * seekg and tellg must behave as on a file stream. Once a file is open, the stream keeps reading
 * it even if its name is later swapped for a link. A failed read or an invalid descriptor sets
 * badbit.
 */
#include "foundation/descriptor_stream.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "foundation/no_follow.h"
#include "testsupport/temp_dir.h"

namespace norvo {
namespace {

namespace fs = std::filesystem;

// Content that changes with the position, so a chunk that is lost, repeated or out of place shows
// up in the comparison.
std::string Bytes(size_t size) {
  std::string s(size, '\0');
  for (size_t i = 0; i < size; ++i) s[i] = static_cast<char>((i * 7919 + i / 251) & 0xFF);
  return s;
}

class DescriptorStreamTest : public ::testing::Test {
 protected:
  std::string Write(const std::string& name, const std::string& content) {
    std::ofstream(tmp_.file(name), std::ios::binary) << content;
    return tmp_.file(name);
  }
  testing::TempDir tmp_;
};

TEST_F(DescriptorStreamTest, ReadsTheWholeFileInReadsOfEverySize) {
  const std::string content = Bytes(200000);
  const std::string path = Write("a.bin", content);
  // The sizes fall just below, at and above some powers of two, and up to several times the file
  // size.
  for (size_t size : {1u, 100u, 4095u, 4096u, 16383u, 16384u, 16385u, 65536u, 1048576u}) {
    TDescriptorStream in(OpenRegularFile(AT_FDCWD, path, O_RDONLY));
    std::string read;
    std::vector<char> chunk(size);
    // The final short read sets failbit, but gcount still reports the bytes that arrived, so the
    // loop appends them before it stops.
    while (in.read(chunk.data(), static_cast<std::streamsize>(size)) || in.gcount() > 0) {
      read.append(chunk.data(), static_cast<size_t>(in.gcount()));
    }
    EXPECT_FALSE(in.bad()) << size;
    EXPECT_EQ(read, content) << size;
  }
}

TEST_F(DescriptorStreamTest, SeeksAndTellsAsAFileStreamDoes) {
  const std::string content = Bytes(50000);
  const std::string path = Write("a.bin", content);
  TDescriptorStream in(OpenRegularFile(AT_FDCWD, path, O_RDONLY));
  char c = 0;
  ASSERT_TRUE(in.get(c));
  EXPECT_EQ(c, content[0]);
  // tellg must report the logical position, 1, even though more has already been read into the
  // buffer.
  EXPECT_EQ(in.tellg(), std::streampos(1));  // inside what the buffer holds
  in.seekg(0, std::ios::end);
  EXPECT_EQ(in.tellg(), std::streampos(50000));
  in.seekg(40000);
  std::string tail(10000, '\0');
  ASSERT_TRUE(in.read(tail.data(), 10000));
  EXPECT_EQ(tail, content.substr(40000));
  EXPECT_FALSE(in.get(c));  // the end
  // clear drops eofbit and failbit; without it the following seekg would fail.
  in.clear();
  in.seekg(-3, std::ios::cur);
  EXPECT_EQ(in.tellg(), std::streampos(49997));
  in.seekg(0);
  std::string all(50000, '\0');
  ASSERT_TRUE(in.read(all.data(), 50000));
  EXPECT_EQ(all, content);
}

// What was opened is read, whatever the name holds by then.
TEST_F(DescriptorStreamTest, ANameSwappedForALinkAfterTheOpenChangesNothingOfWhatIsRead) {
  const std::string path = Write("batch.xml", "<Items/>");
  const std::string other = Write("other", "someone else's file");
  TDescriptorStream in(OpenRegularFile(AT_FDCWD, path, O_RDONLY));
  // The name now points at another file, but the descriptor opened earlier still refers to the
  // original.
  fs::remove(path);
  fs::create_symlink(other, path);
  std::string read;
  std::getline(in, read);
  EXPECT_EQ(read, "<Items/>");
}

TEST_F(DescriptorStreamTest, AFailedReadSetsBadbit) {
  // A folder opens for reading but cannot be read.
  TDescriptorStream folder(::open(tmp_.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  char buffer[100];
  folder.read(buffer, sizeof buffer);
  EXPECT_TRUE(folder.bad());
  // A stream built on -1 is bad before any read.
  TDescriptorStream none(-1);
  EXPECT_TRUE(none.bad());
}

}  // namespace
}  // namespace norvo
