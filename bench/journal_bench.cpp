// Times the journal of runs: what a record costs when records are written in batches and when
// each is written at once, and a run of renames and one of deletes of many files with the
// journal against the same run with FSUITE_JOURNAL=off.
//
//   journal_bench <scratch folder> [files] [rounds]
//
// The folder must be one made for the purpose (mktemp -d): the files and the journals (HOME
// points into it) are made and removed there.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "core/platform/files.h"
#include "core/services/journal.h"

namespace {

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

enum class Journal { off, batched, each };

const char* journal_name(Journal journal) {
  return journal == Journal::off ? "off" : journal == Journal::batched ? "batched" : "each";
}

// Starts a writer as the setting says (none for `off`).
void begin(fcore::JournalWriter& writer, Journal journal) {
  if (journal == Journal::off) {
    setenv("FSUITE_JOURNAL", "off", 1);
  } else {
    unsetenv("FSUITE_JOURNAL");
  }
  writer.set_batch(journal == Journal::each ? 1 : fcore::JournalWriter::default_batch);
  writer.begin("fmove", {"fmove", "bench"});
}

fcore::ChangeRecord change_of(fcore::ChangeKind kind, const std::string& path,
                              const std::string& to, const fcore::SystemStatus& status) {
  fcore::ChangeRecord change;
  change.kind = kind;
  change.path = path;
  change.to = to;
  change.mark = fcore::mark_of(status);
  return change;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: journal_bench <scratch folder> [files] [rounds]\n");
    return 2;
  }
  const std::string scratch = argv[1];
  const int files = argc > 2 ? std::atoi(argv[2]) : 20000;
  const int rounds = argc > 3 ? std::atoi(argv[3]) : 5;
  setenv("HOME", (scratch + "/home").c_str(), 1);
  unsetenv("XDG_STATE_HOME");
  const std::string tree = scratch + "/tree";
  fcore::make_directory(tree);

  std::vector<std::string> names(static_cast<size_t>(files));
  std::vector<std::string> moved(static_cast<size_t>(files));
  for (int at = 0; at < files; ++at) {
    names[static_cast<size_t>(at)] = tree + "/file" + std::to_string(at) + ".JPG";
    moved[static_cast<size_t>(at)] = tree + "/file" + std::to_string(at) + ".jpg";
  }

  // Records alone: the time they take, and the processor time (which the machine's other
  // load changes less).
  fcore::SystemStatus status;
  status.size = 1234;
  for (const Journal journal : {Journal::batched, Journal::each}) {
    std::vector<double> times;
    std::vector<double> processor;
    for (int round = 0; round < rounds; ++round) {
      fcore::JournalWriter writer;
      begin(writer, journal);
      const auto start = Clock::now();
      const std::clock_t ticks = std::clock();
      for (size_t at = 0; at < names.size(); ++at) {
        writer.record(change_of(fcore::ChangeKind::move, names[at], moved[at], status));
      }
      writer.end();
      processor.push_back(static_cast<double>(std::clock() - ticks) / CLOCKS_PER_SEC);
      times.push_back(seconds_since(start));
    }
    std::printf("%d records, %s: %.0f ns a record (processor %.0f ns)\n", files,
                journal_name(journal), median(times) * 1e9 / files,
                median(processor) * 1e9 / files);
  }

  // Renames and deletes, each file recorded as a tool records it (its status read after).
  // Each round runs every setting, in a turning order, on a fresh set of files; a setting's
  // figure is the median of its rounds, and its ratio the median of its ratios to the run
  // without the journal in the same round, so that the machine's other load weighs on both.
  const auto make_files = [&] {
    for (const std::string& name : names) {
      fcore::CopyTarget target;
      fcore::SystemStatus source;
      source.mode = fcore::mode_regular | 0644;
      fcore::begin_copy(name, source, target);
      fcore::commit_copy(target);
    }
  };
  const Journal settings[] = {Journal::off, Journal::batched, Journal::each};
  double move_time[3][64] = {};
  double delete_time[3][64] = {};
  const int kept_rounds = std::min(rounds, 64);
  for (int round = 0; round < kept_rounds; ++round) {
    for (int turn = 0; turn < 3; ++turn) {
      const int setting = (turn + round) % 3;
      make_files();
      {
        fcore::JournalWriter writer;
        begin(writer, settings[setting]);
        const auto start = Clock::now();
        for (size_t at = 0; at < names.size(); ++at) {
          fcore::rename_no_replace(names[at], moved[at]);
          fcore::entry_status(moved[at], &status);
          writer.record(change_of(fcore::ChangeKind::move, names[at], moved[at], status));
        }
        writer.end();
        move_time[setting][round] = seconds_since(start);
      }
      {
        fcore::JournalWriter writer;
        begin(writer, settings[setting]);
        const auto start = Clock::now();
        for (const std::string& name : moved) {
          fcore::remove_file(name, &status);
          writer.record(change_of(fcore::ChangeKind::remove, name, {}, status));
        }
        writer.end();
        delete_time[setting][round] = seconds_since(start);
      }
    }
  }
  for (int setting = 0; setting < 3; ++setting) {
    std::vector<double> moves;
    std::vector<double> deletes;
    std::vector<double> move_ratios;
    std::vector<double> delete_ratios;
    for (int round = 0; round < kept_rounds; ++round) {
      moves.push_back(move_time[setting][round]);
      deletes.push_back(delete_time[setting][round]);
      move_ratios.push_back(move_time[setting][round] / move_time[0][round]);
      delete_ratios.push_back(delete_time[setting][round] / delete_time[0][round]);
    }
    std::printf("%d files, journal %-7s: move %.1f ms (%.3f), delete %.1f ms (%.3f)\n", files,
                journal_name(settings[setting]), median(moves) * 1e3, median(move_ratios),
                median(deletes) * 1e3, median(delete_ratios));
  }
  fcore::remove_directory(tree);
  return 0;
}
