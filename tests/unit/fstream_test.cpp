// SPDX-License-Identifier: MIT
// The text-mode file streams as ordinary C++ streams: opening rules, reading
// and writing with the DOS text conversion, and errors turned into badbit.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <random>
#include <string>
#include <type_traits>
#include <vector>

#include <subprog/fstream.hpp>

#include "scratch_files.hpp"

namespace {

using scratch::read_file;
using scratch::write_file;

std::string read_all_by_get(subprog::ifstream& in) {
  std::string got;
  for (int c = in.get(); c != std::char_traits<char>::eof(); c = in.get()) {
    got += static_cast<char>(c);
  }
  return got;
}

class FileStreams : public ::testing::Test {
 protected:
  scratch::folder dir;
};

TEST_F(FileStreams, ReadingDropsCrAndStopsAtCtrlZ) {
  struct row {
    const char* why;
    std::string bytes;
    std::string text;
  };
  const row rows[] = {
      {"DOS lines", "ab\r\ncd", "ab\ncd"},
      {"lone CR and CR CR LF", "a\rb\r\r\nc", "ab\nc"},
      {"Ctrl-Z ends the text",
       "ab\x1A"
       "cd\r\n",
       "ab"},
      {"NUL and 0xFF are data", std::string("\0\xFF\xFF\0", 4), std::string("\0\xFF\xFF\0", 4)},
      {"empty file", "", ""},
      {"only CRs", "\r\r\r", ""},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.why);
    write_file(dir / "src", r.bytes);
    subprog::ifstream in((dir / "src").c_str(), std::ios::in);
    ASSERT_TRUE(in);
    EXPECT_EQ(read_all_by_get(in), r.text);
    EXPECT_TRUE(in.eof());
  }
}

TEST_F(FileStreams, BytesAfterCtrlZAreNeverRead) {
  // After the Ctrl-Z the stream stays at its end even though the file goes on.
  write_file(dir / "src", std::string("ab\x1A", 3) + std::string(100000, 'z'));
  scratch::injected faults;
  subprog::ifstream in((dir / "src").c_str());
  EXPECT_EQ(read_all_by_get(in), "ab");
  in.clear();
  EXPECT_EQ(in.get(), std::char_traits<char>::eof());
  EXPECT_EQ(scratch::faults::reads, 1);
}

TEST_F(FileStreams, CrLfSplitAcrossEveryReadEdge) {
  // Reads cut to 1..9 bytes put a read edge between every CR and its LF.
  std::string bytes;
  for (int k = 0; k < 50; ++k) bytes += "line" + std::to_string(k) + "\r\n";
  write_file(dir / "src", bytes);
  std::string want;
  for (int k = 0; k < 50; ++k) want += "line" + std::to_string(k) + "\n";
  for (std::size_t chunk = 1; chunk <= 9; ++chunk) {
    SCOPED_TRACE("reads of " + std::to_string(chunk));
    scratch::injected faults;
    scratch::faults::chunk = chunk;
    subprog::ifstream in((dir / "src").c_str());
    EXPECT_EQ(read_all_by_get(in), want);
  }
}

TEST_F(FileStreams, GetlineAndExtractionWork) {
  write_file(dir / "src", "first line\r\n42 words\r\nlast");
  subprog::ifstream in((dir / "src").c_str());
  std::string line;
  ASSERT_TRUE(std::getline(in, line));
  EXPECT_EQ(line, "first line");
  int n = 0;
  std::string word;
  in >> n >> word;
  EXPECT_EQ(n, 42);
  EXPECT_EQ(word, "words");
  std::getline(in, line);  // rest of the second line
  ASSERT_TRUE(std::getline(in, line));
  EXPECT_EQ(line, "last");
  EXPECT_FALSE(std::getline(in, line));
}

TEST_F(FileStreams, WritingSendsLfAsCrLf) {
  {
    subprog::ofstream out((dir / "dst").c_str(), std::ios::out);
    ASSERT_TRUE(out);
    out << "a\nb" << 12 << '\n';
    out.put('\r');
    out.put('\x1A');
    out.write("\n\n", 2);
  }
  EXPECT_EQ(read_file(dir / "dst"), "a\r\nb12\r\n\r\x1A\r\n\r\n");
}

TEST_F(FileStreams, LargeWritesSurviveBufferEdges) {
  // More than the stream's buffer, LF at the edges.
  std::string text;
  for (int k = 0; k < 30000; ++k) text += k % 7 == 0 ? "\n" : "abc";
  {
    subprog::ofstream out((dir / "dst").c_str());
    out << text;
  }
  std::string want;
  for (char c : text) {
    if (c == '\n') want += '\r';
    want += c;
  }
  EXPECT_EQ(read_file(dir / "dst"), want);
}

TEST_F(FileStreams, AppendKeepsWhatIsThereAndCreatesWhatIsNot) {
  write_file(dir / "old", "kept\x1A");
  {
    subprog::ofstream out((dir / "old").c_str(), std::ios::app);
    out << "x\n";
  }
  EXPECT_EQ(read_file(dir / "old"), "kept\x1Ax\r\n");
  {
    subprog::ofstream out((dir / "new").c_str(), std::ios::app);
    ASSERT_TRUE(out);
  }
  EXPECT_EQ(read_file(dir / "new"), "");
  {
    subprog::ofstream out((dir / "old").c_str(), std::ios::out);  // plain out empties
  }
  EXPECT_EQ(read_file(dir / "old"), "");
}

TEST_F(FileStreams, AppendWritesLandAtTheEndWhateverElseWrites) {
  write_file(dir / "f", "");
  subprog::ofstream out((dir / "f").c_str(), std::ios::app);
  out << "one\n" << std::flush;
  {
    std::ofstream other(dir / "f", std::ios::binary | std::ios::app);
    other << "OTHER";
  }
  out << "two\n" << std::flush;
  EXPECT_EQ(read_file(dir / "f"), "one\r\nOTHERtwo\r\n");
}

TEST_F(FileStreams, CreatedFileGetsMode0666LessUmask) {
  for (mode_t mask : {mode_t{022}, mode_t{077}, mode_t{0}}) {
    SCOPED_TRACE("umask " + std::to_string(mask));
    const std::string name = dir / ("m" + std::to_string(mask));
    const mode_t saved = ::umask(mask);
    { subprog::ofstream out(name.c_str(), std::ios::app); }
    ::umask(saved);
    struct stat st {};
    ASSERT_EQ(::stat(name.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0666 & ~mask);
  }
}

TEST_F(FileStreams, OpeningFails) {
  // Each case leaves the stream failed with badbit, and the file as it was.
  write_file(dir / "ro", "read-only text");
  ::chmod((dir / "ro").c_str(), 0444);
  ::mkdir((dir / "sub").c_str(), 0777);
  struct row {
    const char* why;
    std::string name;
    std::ios::openmode mode;
  };
  const row rows[] = {
      {"missing source", dir / "missing", std::ios::in},
      {"directory as source", dir / "sub", std::ios::in},
      {"directory as destination", dir / "sub", std::ios::app},
      {"no write bit, even for root", dir / "ro", std::ios::app},
      {"no write bit, emptying open", dir / "ro", std::ios::out | std::ios::trunc},
      {"folder that does not exist", dir / "none/file", std::ios::app},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.why);
    if (r.mode & std::ios::in) {
      subprog::ifstream s(r.name.c_str(), r.mode);
      EXPECT_FALSE(s);
      EXPECT_TRUE(s.bad());
      EXPECT_FALSE(s.is_open());
    } else {
      subprog::ofstream s(r.name.c_str(), r.mode);
      EXPECT_FALSE(s);
      EXPECT_TRUE(s.bad());
    }
  }
  EXPECT_EQ(read_file(dir / "ro"), "read-only text");
  EXPECT_FALSE(scratch::exists(dir / "missing"));
  EXPECT_FALSE(scratch::exists(dir / "none"));
}

// The state and is_open() after each step of one sequence of opens, for a
// stream type S: the standard's file streams are the model for open().
struct open_step {
  std::ios::iostate state;
  bool open;
  bool operator==(const open_step&) const = default;
};

std::ostream& operator<<(std::ostream& os, const open_step& s) {
  return os << "state " << s.state << (s.open ? " open" : " closed");
}

template <class S>
std::vector<open_step> open_sequence(const scratch::folder& dir, std::ios::openmode mode) {
  std::vector<open_step> steps;
  S s;
  auto note = [&] { steps.push_back({s.rdstate(), s.is_open()}); };
  note();                           // default: good, nothing open
  s.open(dir / "none/file", mode);  // fails: failbit, not badbit
  note();
  s.open((dir / "a").c_str(), mode);  // succeeds: the state is cleared
  note();
  s.open(dir / "b", mode);  // a file is open already: fails
  note();
  s.close();
  note();
  s.open(dir / "b", mode);  // a std::string name, after close
  note();
  return steps;
}

TEST_F(FileStreams, OpenBehavesAsTheStandardStreams) {
  write_file(dir / "a", "a\r\n");
  write_file(dir / "b", "b\r\n");
  {
    SCOPED_TRACE("ifstream");
    EXPECT_EQ(open_sequence<subprog::ifstream>(dir, std::ios::in),
              open_sequence<std::ifstream>(dir, std::ios::in));
  }
  {
    SCOPED_TRACE("ofstream, app");
    EXPECT_EQ(open_sequence<subprog::ofstream>(dir, std::ios::app),
              open_sequence<std::ofstream>(dir, std::ios::app));
  }
  {
    SCOPED_TRACE("fstream, in|out");
    const auto both = std::ios::in | std::ios::out;
    EXPECT_EQ(open_sequence<subprog::fstream>(dir, both), open_sequence<std::fstream>(dir, both));
  }
}

TEST_F(FileStreams, NamesAsStdString) {
  // The std::string constructors and open read and write through the text
  // conversion as the const char* ones do; a failed constructor still
  // leaves badbit.
  write_file(dir / "src",
             "one\r\ntwo\x1A"
             "after");
  const std::string src = dir / "src";
  {
    subprog::ifstream in(src);
    EXPECT_EQ(read_all_by_get(in), "one\ntwo");
  }
  {
    subprog::ofstream out(dir / "dst", std::ios::app);
    ASSERT_TRUE(out);
    out << "x\n";
  }
  {
    subprog::ofstream out;
    out.open(dir / "dst", std::ios::app);  // adds out; app never empties
    ASSERT_TRUE(out);
    out << "y\n";
  }
  EXPECT_EQ(read_file(dir / "dst"), "x\r\ny\r\n");
  {
    subprog::fstream f;
    f.open(dir / "dst");  // in|out: an existing file, not emptied
    std::string line;
    ASSERT_TRUE(std::getline(f, line));
    EXPECT_EQ(line, "x");
  }
  {
    subprog::ifstream in;
    in.open(src);
    EXPECT_EQ(read_all_by_get(in), "one\ntwo");
  }
  subprog::ifstream missing(dir / "missing");
  EXPECT_TRUE(missing.bad());
  subprog::fstream missing_both(dir / "missing");
  EXPECT_TRUE(missing_both.bad());
  EXPECT_FALSE(scratch::exists(dir / "missing"));
}

TEST_F(FileStreams, ReadErrorSetsBadbit) {
  write_file(dir / "src", std::string(200000, 'r'));
  scratch::injected faults;
  scratch::faults::read_budget = 70000;  // the second read fails
  subprog::ifstream in((dir / "src").c_str());
  const std::string got = read_all_by_get(in);
  EXPECT_EQ(got, std::string(got.size(), 'r'));
  EXPECT_LE(got.size(), 70000u);
  EXPECT_TRUE(in.bad());
  EXPECT_FALSE(in);
}

TEST_F(FileStreams, WriteErrorSetsBadbit) {
  scratch::injected faults;
  scratch::faults::write_budget = 10;
  subprog::ofstream out((dir / "dst").c_str());
  out << std::string(100, 'w') << std::flush;
  EXPECT_TRUE(out.bad());
  EXPECT_FALSE(out);
}

TEST_F(FileStreams, BothWaysStream) {
  write_file(dir / "f", "in\r\n");
  {
    subprog::fstream f((dir / "f").c_str(), std::ios::in | std::ios::app);
    ASSERT_TRUE(f);
    std::string line;
    std::getline(f, line);
    EXPECT_EQ(line, "in");
    f.clear();
    f << "out\n" << std::flush;
    EXPECT_TRUE(f);
  }
  EXPECT_EQ(read_file(dir / "f"), "in\r\nout\r\n");
  subprog::fstream missing((dir / "nothing").c_str(), std::ios::in | std::ios::out);
  EXPECT_FALSE(missing);
  EXPECT_FALSE(scratch::exists(dir / "nothing"));
}

TEST_F(FileStreams, CloseReportsAndFlushes) {
  subprog::ofstream out((dir / "dst").c_str(), std::ios::app);
  out << "held\n";
  EXPECT_EQ(read_file(dir / "dst"), "");
  out.close();
  EXPECT_FALSE(out.is_open());
  EXPECT_EQ(read_file(dir / "dst"), "held\r\n");
}

// ---------------------------------------------------------------------------
// Positions

// One step of a seek-and-tell script, run the same way on our stream and on
// the standard's; each step notes what it saw.
struct step {
  enum kind { tellg, tellp, seekg, seekg_cur, seekg_end, seekp, seekp_end, get, put, clear };
  kind what;
  long long n = 0;        // the offset of a seek, the count of a get
  const char* text = "";  // what a put writes
};

template <class S>
std::vector<std::string> run_steps(S& s, const std::vector<step>& steps) {
  std::vector<std::string> seen;
  for (const step& st : steps) {
    std::string note;
    if constexpr (std::is_base_of_v<std::istream, S>) {
      switch (st.what) {
        case step::tellg:
          note = "tellg " + std::to_string(s.tellg());
          break;
        case step::seekg:
          s.seekg(st.n);
          break;
        case step::seekg_cur:
          s.seekg(st.n, std::ios::cur);
          break;
        case step::seekg_end:
          s.seekg(st.n, std::ios::end);
          break;
        case step::get: {
          std::string got(static_cast<std::size_t>(st.n), '\0');
          s.read(got.data(), st.n);
          got.resize(static_cast<std::size_t>(s.gcount()));
          note = "got " + got;
          break;
        }
        default:
          break;
      }
    }
    if constexpr (std::is_base_of_v<std::ostream, S>) {
      switch (st.what) {
        case step::tellp:
          note = "tellp " + std::to_string(s.tellp());
          break;
        case step::seekp:
          s.seekp(st.n);
          break;
        case step::seekp_end:
          s.seekp(st.n, std::ios::end);
          break;
        case step::put:
          s << st.text;
          break;
        default:
          break;
      }
    }
    if (st.what == step::clear) s.clear();
    seen.push_back(note + " state " + std::to_string(s.rdstate()));
  }
  return seen;
}

struct seek_case {
  const char* why;
  std::ios::openmode mode;
  std::vector<step> steps;
};

// Runs each case on a file holding `before` with stream type Ours and on a
// copy with the standard's Theirs (binary, so that its positions are byte
// offsets too): every note and the file afterwards must be the same. The
// texts hold no CR, LF or Ctrl-Z, which the text mode would change.
template <class Ours, class Theirs>
void expect_as_standard(const scratch::folder& dir, const std::vector<seek_case>& cases) {
  const std::string before = "0123456789";
  for (const seek_case& c : cases) {
    SCOPED_TRACE(c.why);
    write_file(dir / "ours", before);
    write_file(dir / "theirs", before);
    std::vector<std::string> ours_seen;
    std::vector<std::string> theirs_seen;
    {
      Ours ours((dir / "ours").c_str(), c.mode);
      Theirs theirs(dir / "theirs", c.mode | std::ios::binary);
      ASSERT_TRUE(ours);
      ASSERT_TRUE(theirs);
      ours_seen = run_steps(ours, c.steps);
      theirs_seen = run_steps(theirs, c.steps);
    }
    EXPECT_EQ(ours_seen, theirs_seen);
    EXPECT_EQ(read_file(dir / "ours"), read_file(dir / "theirs"));
  }
}

TEST_F(FileStreams, SeekAndTellAsTheStandardStreams) {
  using k = step;
  expect_as_standard<subprog::ifstream, std::ifstream>(
      dir, {
               {"in: read, tell, seek from each origin",
                std::ios::in,
                {{k::tellg},
                 {k::get, 3},
                 {k::tellg},
                 {k::seekg, 7},
                 {k::get, 2},
                 {k::tellg},
                 {k::seekg_end, -2},
                 {k::tellg},
                 {k::get, 2},
                 {k::seekg_cur, -5},
                 {k::get, 1},
                 {k::tellg}}},
               {"in: past the end, then back",
                std::ios::in,
                {{k::get, 20}, {k::clear}, {k::tellg}, {k::seekg, 0}, {k::get, 4}, {k::tellg}}},
               {"in: before the start fails and leaves the place",
                std::ios::in,
                {{k::get, 2}, {k::seekg_cur, -3}, {k::clear}, {k::tellg}, {k::get, 1}}},
           });
  expect_as_standard<subprog::ofstream, std::ofstream>(
      dir, {
               {"out: empties; tellp counts what is held",
                std::ios::out,
                {{k::tellp},
                 {k::put, 0, "abc"},
                 {k::tellp},
                 {k::seekp, 1},
                 {k::put, 0, "X"},
                 {k::tellp},
                 {k::seekp_end, 0},
                 {k::tellp}}},
               {"out: a seek past the end leaves a hole",
                std::ios::out,
                {{k::seekp, 4}, {k::put, 0, "ab"}, {k::tellp}}},
               {"app: starts at the end, writes there whatever the place",
                std::ios::app,
                {{k::tellp},
                 {k::put, 0, "ab"},
                 {k::tellp},
                 {k::seekp, 2},
                 {k::tellp},
                 {k::put, 0, "Z"},
                 {k::tellp},
                 {k::seekp_end, 0},
                 {k::tellp}}},
           });
  expect_as_standard<subprog::fstream, std::fstream>(
      dir,
      {
          {"in|out: a write after a read lands where the read stopped",
           std::ios::in | std::ios::out,
           {{k::get, 2},
            {k::put, 0, "X"},
            {k::tellp},
            {k::tellg},
            {k::seekg, 0},
            {k::get, 4},
            {k::seekp_end, 0},
            {k::put, 0, "E"},
            {k::tellp},
            {k::seekg, 9},
            {k::get, 5}}},
          {"in|out: a read after a write sees it",
           std::ios::in | std::ios::out,
           {{k::seekp, 3}, {k::put, 0, "WW"}, {k::tellg}, {k::get, 2}, {k::seekg, 2}, {k::get, 4}}},
          {"in|app: reads from the start, writes at the end",
           std::ios::in | std::ios::app,
           {{k::tellg},
            {k::get, 1},
            {k::tellg},
            {k::put, 0, "E"},
            {k::seekg, 0},
            {k::get, 20},
            {k::clear},
            {k::tellg}}},
      });
}

TEST_F(FileStreams, TellgCountsTheDroppedCrBytes) {
  // After each character taken, the offset of the next one, past the CR
  // bytes before it, whatever the reads' edges; a seek to any of them reads
  // the same rest. The Ctrl-Z at offset 12 ends the text, and is where the
  // stream stands after the last character.
  const std::string bytes = std::string("a\r\nb\r\r\n\rc\r\rd\x1A") + "after";
  write_file(dir / "src", bytes);
  const std::string text = "a\nb\ncd";
  const std::vector<long long> after = {2, 3, 6, 8, 11, 12};
  ASSERT_EQ(after.size(), text.size());
  for (const std::size_t chunk : {0, 1, 2, 3, 5}) {
    SCOPED_TRACE("reads of " + std::to_string(chunk));
    scratch::injected faults;
    scratch::faults::chunk = chunk;
    subprog::ifstream in((dir / "src").c_str());
    EXPECT_EQ(in.tellg(), 0);
    for (std::size_t i = 0; i < text.size(); ++i) {
      SCOPED_TRACE("after " + std::to_string(i + 1) + " characters");
      ASSERT_EQ(in.get(), text[i]);
      const auto at = in.tellg();
      EXPECT_EQ(at, after[i]);
      subprog::ifstream again((dir / "src").c_str());
      again.seekg(at);
      EXPECT_EQ(read_all_by_get(again), text.substr(i + 1));
    }
    EXPECT_EQ(in.get(), std::char_traits<char>::eof());
    in.clear();
    EXPECT_EQ(in.tellg(), 12);
  }
}

TEST_F(FileStreams, TellgSkipsTheCrBytesInFrontOfTheNextCharacter) {
  // Wherever the stream stands before its first read (just opened, or just
  // moved by a seek, onto a CR or elsewhere), tellg is the offset of the
  // character the next read gives, the CR bytes in front of it skipped, or
  // the text's end: its Ctrl-Z, or the file's size.
  struct row {
    const char* why;
    std::string bytes;
    long long seek;  // -1: none, just opened
    long long tellg;
    int next;  // what get() then gives
  };
  constexpr int kEof = std::char_traits<char>::eof();
  const row rows[] = {
      {"opened, a CR first", "\rab", -1, 1, 'a'},
      {"opened, CR CR LF first", "\r\r\nb", -1, 2, '\n'},
      {"opened, only CRs", "\r\r\r", -1, 3, kEof},
      {"opened, CRs then a Ctrl-Z",
       "\r\r\x1A"
       "ab",
       -1, 2, kEof},
      {"opened, no CR", "ab", -1, 0, 'a'},
      {"seek onto a CR", "ab\r\ncd", 2, 3, '\n'},
      {"seek onto the first of two CRs", "ab\r\rcd", 2, 4, 'c'},
      {"seek onto a CR at the end", "ab\r", 2, 3, kEof},
      {"seek onto a CR before a Ctrl-Z",
       "ab\r\x1A"
       "cd",
       2, 3, kEof},
      {"seek onto a plain byte", "ab\r\ncd", 1, 1, 'b'},
      {"seek past the end", "ab", 5, 5, kEof},
  };
  for (const std::size_t chunk : {0, 1, 2}) {
    for (const row& r : rows) {
      SCOPED_TRACE(std::string(r.why) + ", reads of " + std::to_string(chunk));
      write_file(dir / "src", r.bytes);
      scratch::injected faults;
      scratch::faults::chunk = chunk;
      subprog::ifstream in((dir / "src").c_str());
      if (r.seek >= 0) in.seekg(r.seek);
      EXPECT_EQ(in.tellg(), r.tellg);
      EXPECT_EQ(in.tellg(), r.tellg) << "a second tellg moves nothing";
      EXPECT_EQ(in.get(), r.next);
      subprog::fstream both((dir / "src").c_str());
      if (r.seek >= 0) both.seekg(r.seek);
      EXPECT_EQ(both.tellg(), r.tellg) << "both ways";
      EXPECT_EQ(both.tellp(), r.seek >= 0 ? r.seek : 0) << "a write goes where the seek put it";
    }
  }
}

TEST_F(FileStreams, SeekReadsOnPastACtrlZ) {
  write_file(dir / "src",
             "ab\x1A"
             "cd\r\n\x1A"
             "ef");
  subprog::ifstream in((dir / "src").c_str());
  EXPECT_EQ(read_all_by_get(in), "ab");
  in.clear();
  in.seekg(3);
  EXPECT_EQ(read_all_by_get(in), "cd\n");
  in.clear();
  EXPECT_EQ(in.tellg(), 7);
  in.seekg(1, std::ios::cur);
  EXPECT_EQ(read_all_by_get(in), "ef");
  in.clear();
  in.seekg(0);
  EXPECT_EQ(read_all_by_get(in), "ab");
}

TEST_F(FileStreams, TellpCountsEachLfAsTwoBytes) {
  subprog::ofstream out((dir / "dst").c_str());
  out << "one\ntwo\n";
  EXPECT_EQ(out.tellp(), 10);  // held, not written yet
  EXPECT_EQ(read_file(dir / "dst"), "");
  out.seekp(0);  // the seek writes the held text out first
  EXPECT_EQ(read_file(dir / "dst"), "one\r\ntwo\r\n");
  out << "O";
  out.seekp(5);
  out << "T\n";
  EXPECT_EQ(out.tellp(), 8);
  out.seekp(0, std::ios::end);
  EXPECT_EQ(out.tellp(), 10);
  out.close();
  EXPECT_EQ(read_file(dir / "dst"), "One\r\nT\r\n\r\n");
}

TEST_F(FileStreams, BothWaysAfterDroppedCrBytes) {
  // A write after a line read lands at the line's end in the file, not at
  // the end of what the stream read ahead.
  write_file(dir / "f", "ab\r\ncd\r\nef\r\n");
  {
    subprog::fstream f((dir / "f").c_str());
    std::string line;
    ASSERT_TRUE(std::getline(f, line));
    EXPECT_EQ(line, "ab");
    EXPECT_EQ(f.tellg(), 4);
    f << "XY\n";
    EXPECT_EQ(f.tellp(), 8);
    ASSERT_TRUE(std::getline(f, line));
    EXPECT_EQ(line, "ef");
    f.seekg(0);
    ASSERT_TRUE(std::getline(f, line));
    EXPECT_EQ(line, "ab");
    ASSERT_TRUE(std::getline(f, line));
    EXPECT_EQ(line, "XY");
  }
  EXPECT_EQ(read_file(dir / "f"), "ab\r\nXY\r\nef\r\n");
}

// What a text stream on a file gives, worked out on the file's bytes: the
// rules of fstream.hpp, one operation at a time. `at` is where the stream
// stands in the file: after the last character taken, where the last seek
// put it, or after the last byte written. A Ctrl-Z that a read met ends the
// text until the stream moves (a seek, or a write, which goes where the
// reading stands and reads on behind itself).
class text_model {
 public:
  explicit text_model(std::string bytes) : file_(std::move(bytes)) {}

  const std::string& file() const { return file_; }

  // The offset of the character the next read gives, or the text's end.
  long long tellg() const { return ended_ ? at_ : static_cast<long long>(next_character()); }
  // Where a write goes: after a read, where the reading stands (tellg);
  // otherwise where the seek or the last write left the stream.
  long long tellp() const { return reading_ ? tellg() : at_; }

  int peek() { return take(false); }
  int get() { return take(true); }

  bool seek(long long to) {
    if (to < 0) return false;
    at_ = static_cast<std::size_t>(to);
    ended_ = false;
    reading_ = false;
    return true;
  }
  long long size() const { return static_cast<long long>(file_.size()); }

  void write(const std::string& text) {
    const auto to = static_cast<std::size_t>(tellp());
    std::string encoded;
    for (const char c : text) {
      if (c == '\n') encoded += '\r';
      encoded += c;
    }
    if (file_.size() < to + encoded.size()) file_.resize(to + encoded.size(), '\0');
    file_.replace(to, encoded.size(), encoded);
    at_ = to + encoded.size();
    ended_ = false;
    reading_ = false;
  }

 private:
  std::size_t next_character() const {
    std::size_t q = at_;
    while (q < file_.size() && file_[q] == '\r') ++q;
    return q;
  }

  int take(bool consume) {
    if (ended_) return std::char_traits<char>::eof();
    reading_ = true;
    at_ = next_character();
    if (at_ >= file_.size()) return std::char_traits<char>::eof();
    const auto c = static_cast<unsigned char>(file_[at_]);
    if (c == 0x1A) {
      ended_ = true;
      return std::char_traits<char>::eof();
    }
    if (consume) ++at_;
    return c;
  }

  std::string file_;
  std::size_t at_ = 0;
  bool ended_ = false;
  bool reading_ = false;
};

// Random files of letters, CR, LF and Ctrl-Z, and random operations on a
// stream over each (reads, peeks, tells, seeks from every origin, and for a
// stream open both ways writes), each held against the model, with reads
// of the file cut at several sizes so that the read edges fall everywhere.
// After each operation the state is cleared, so that each one stands alone.
template <class Stream>
void expect_as_the_model(const scratch::folder& dir, bool writes, unsigned seed) {
  std::mt19937 random(seed);
  auto below = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
  const char alphabet[] = {'a', 'b', '\r', '\r', '\n', 'c', '\x1A'};
  for (int file = 0; file < 150; ++file) {
    std::string bytes;
    const int length = below(40);
    for (int k = 0; k < length; ++k) {
      // Ctrl-Z rarer than the rest, so that some texts run to the file's end.
      bytes += alphabet[below(static_cast<int>(sizeof alphabet) - (below(3) == 0 ? 0 : 1))];
    }
    write_file(dir / "model", bytes);
    text_model model(bytes);
    scratch::injected faults;
    scratch::faults::chunk = static_cast<std::size_t>(below(4)) * 3;  // 0: whole reads
    Stream s((dir / "model").c_str());
    ASSERT_TRUE(s);
    std::string done = "file " + std::to_string(file) + " of seed " + std::to_string(seed) +
                       ", reads of " + std::to_string(scratch::faults::chunk) + ":";
    for (int op = 0; op < 60; ++op) {
      long long ours = 0;
      long long want = 0;
      std::string what;
      switch (below(writes ? 10 : 8)) {
        case 0:
        case 1:
          what = "get";
          ours = s.get();
          want = model.get();
          break;
        case 2:
          what = "peek";
          ours = s.peek();
          want = model.peek();
          break;
        case 3:
        case 4:
          what = "tellg";
          ours = s.tellg();
          want = model.tellg();
          break;
        case 5: {
          const long long to = below(static_cast<int>(model.size()) + 3);
          what = "seekg " + std::to_string(to);
          s.seekg(to);
          ours = s.fail() ? -1 : 0;
          want = model.seek(to) ? 0 : -1;
          break;
        }
        case 6: {
          const long long by = below(9) - 4;
          what = "seekg cur " + std::to_string(by);
          const long long from = model.tellg();
          s.seekg(by, std::ios::cur);
          ours = s.fail() ? -1 : 0;
          // By 0 it is tellg, which moves nothing.
          want = by == 0 || model.seek(from + by) ? 0 : -1;
          break;
        }
        case 7: {
          const long long by = -below(static_cast<int>(model.size()) + 1);
          what = "seekg end " + std::to_string(by);
          s.seekg(by, std::ios::end);
          ours = s.fail() ? -1 : 0;
          want = model.seek(model.size() + by) ? 0 : -1;
          break;
        }
        case 8: {
          if constexpr (std::is_base_of_v<std::ostream, Stream>) {
            const std::string text = below(2) == 0 ? "x" : "y\n";
            what = "write " + std::string(text == "x" ? "x" : "y LF");
            s << text;
            ours = s.fail() ? -1 : 0;
            model.write(text);
          }
          break;
        }
        default: {
          if constexpr (std::is_base_of_v<std::ostream, Stream>) {
            what = "tellp";
            ours = s.tellp();
            want = model.tellp();
          }
          break;
        }
      }
      s.clear();
      done += " " + what;
      ASSERT_EQ(ours, want) << done << "\nfile before: " << testing::PrintToString(bytes);
    }
    s.close();
    EXPECT_EQ(read_file(dir / "model"), model.file()) << done;
  }
}

TEST_F(FileStreams, RandomOperationsAsTheModel) {
  for (unsigned seed = 1; seed <= 8; ++seed) {
    expect_as_the_model<subprog::ifstream>(dir, false, seed);
    expect_as_the_model<subprog::fstream>(dir, true, 100 + seed);
  }
}

TEST_F(FileStreams, PipeCannotSeek) {
  // Tells -1 and fails a seek, as the standard's stream does, and loses
  // nothing that it read ahead.
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  ASSERT_EQ(::write(fds[1], "ab\r\ncd", 6), 6);
  ::close(fds[1]);
  const std::string name = "/proc/self/fd/" + std::to_string(fds[0]);
  subprog::ifstream in(name.c_str());
  ::close(fds[0]);
  ASSERT_TRUE(in);
  EXPECT_EQ(in.get(), 'a');
  EXPECT_EQ(in.tellg(), -1);
  in.seekg(0);
  EXPECT_TRUE(in.fail());
  in.clear();
  EXPECT_EQ(read_all_by_get(in), "b\ncd");
}

TEST_F(FileStreams, BothWaysOnAPipeKeepsWhatItReadAhead) {
  // A write after a read on a descriptor that cannot seek goes out where it
  // stands, and the text read ahead is still read. The pipe holds enough
  // after each step that no read waits, whatever the stream does.
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  ASSERT_EQ(::write(fds[1], "ab\r\ncd", 6), 6);
  const std::string name = "/proc/self/fd/" + std::to_string(fds[0]);
  {
    subprog::fstream f(name.c_str(), std::ios::in | std::ios::out);
    ASSERT_TRUE(f);
    EXPECT_EQ(f.get(), 'a');
    f << "X\n" << std::flush;
    EXPECT_TRUE(f);
    ASSERT_EQ(::write(fds[1], "ZZZZ", 4), 4);
    std::string got(4, '\0');
    f.read(got.data(), 4);
    EXPECT_EQ(got, "b\ncd");
    got.assign(3, '\0');
    f.read(got.data(), 3);
    EXPECT_EQ(got, "X\nZ");
  }
  ::close(fds[0]);
  ::close(fds[1]);
}

}  // namespace
