// The core's own speed and the move table's memory, on generated G-code.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "bench/gcode_generator.h"
#include "core/conversion.h"
#include "core/files/gcode_file.h"
#include "core/gcode/translator.h"
#include "core/program/xml_writer.h"

namespace gcode2xml {
namespace {

const std::string& Text(long lines) {
    static std::string text;
    static long made = 0;
    if (made != lines) {
        text = bench::GCodeGenerator(1).Generate(lines);
        made = lines;
    }
    return text;
}

class NullSink final : public MoveSink {
public:
    void AddMove(const Move& move, std::size_t) override {
        benchmark::DoNotOptimize(move.x.data());
    }
};

void Translate(benchmark::State& state) {
    const std::string& text = Text(state.range(0));
    for (auto _ : state) {
        NullSink sink;
        TranslateGCode(text, "100", "40", sink);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(Translate)->Arg(1'000'000)->Unit(benchmark::kMillisecond);

void TranslateWithNotes(benchmark::State& state) {
    const std::string& text = Text(state.range(0));
    for (auto _ : state) {
        NullSink sink;
        TranslationNotes notes;
        TranslateGCode(text, "100", "40", sink, &notes);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(TranslateWithNotes)->Arg(1'000'000)->Unit(benchmark::kMillisecond);

// Machine reading of the same text, with its notes as the command line asks for them: arcs
// become rows, numbers are read and written again.
void TranslateAsMachine(benchmark::State& state) {
    const std::string& text = Text(state.range(0));
    std::size_t moves = 0;
    for (auto _ : state) {
        NullSink sink;
        TranslationNotes notes;
        TranslateGCode(text, "100", "40", sink, &notes, {.machine = true});
        moves = notes.moves;
    }
    state.counters["moves"] = static_cast<double>(moves);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(TranslateAsMachine)->Arg(1'000'000)->Unit(benchmark::kMillisecond);

// The same with each move told extruding or travelling, as the parts at travels, thinning and
// the window's table ask (ReadingOptions::travels): what reading E's numbers costs.
void TranslateAsMachineFollowingE(benchmark::State& state) {
    const std::string& text = Text(state.range(0));
    std::size_t moves = 0;
    for (auto _ : state) {
        NullSink sink;
        TranslationNotes notes;
        TranslateGCode(text, "100", "40", sink, &notes, {.machine = true, .travels = true});
        moves = notes.moves;
    }
    state.counters["moves"] = static_cast<double>(moves);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(TranslateAsMachineFollowingE)->Arg(1'000'000)->Unit(benchmark::kMillisecond);

// The same with the extruder axis' text on every move (ReadingOptions::extrusion).
void TranslateAsMachineForAnExtruder(benchmark::State& state) {
    const std::string& text = Text(state.range(0));
    for (auto _ : state) {
        NullSink sink;
        TranslationNotes notes;
        TranslateGCode(text, "100", "40", sink, &notes, {.machine = true, .extrusion = true});
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(TranslateAsMachineForAnExtruder)->Arg(1'000'000)->Unit(benchmark::kMillisecond);

// A conversion's translation without a robot setup, as the command line runs it: the reading
// with its notes and the time estimate of its moves (TranslateWithNotes and TranslateAsMachine
// are the same without the estimate).
void TranslateConverted(benchmark::State& state) {
    const std::string& text = Text(state.range(0));
    const ConversionSettings settings{.reading = {.machine = state.range(1) != 0}};
    for (auto _ : state) {
        NullSink sink;
        TranslationNotes notes;
        Translate(text, settings, sink, &notes);
        benchmark::DoNotOptimize(notes.estimate.programmed);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(TranslateConverted)
    ->Args({1'000'000, 0})
    ->Args({1'000'000, 1})
    ->Unit(benchmark::kMillisecond);

// The same file without its E words, as a CAM file has none: what following E costs a file
// that has none.
void TranslateAsMachineWithoutE(benchmark::State& state) {
    static const std::string text = [&] {
        const std::string& with = Text(state.range(0));
        std::string without;
        without.reserve(with.size());
        for (std::size_t i = 0; i < with.size(); ++i) {
            if (with[i] == ' ' && i + 1 < with.size() && with[i + 1] == 'E') {
                i += 2;
                while (i < with.size() && (std::isdigit(static_cast<unsigned char>(with[i])) ||
                                           with[i] == '.' || with[i] == '-'))
                    ++i;
                --i;
                continue;
            }
            without.push_back(with[i]);
        }
        return without;
    }();
    std::size_t moves = 0;
    for (auto _ : state) {
        NullSink sink;
        TranslationNotes notes;
        TranslateGCode(text, "100", "40", sink, &notes, {.machine = true});
        moves = notes.moves;
    }
    state.counters["moves"] = static_cast<double>(moves);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(TranslateAsMachineWithoutE)->Arg(1'000'000)->Unit(benchmark::kMillisecond);

// Fills the table as the window does; reports the bytes the table holds per move.
void TranslateIntoTable(benchmark::State& state) {
    const std::string& text = Text(state.range(0));
    MoveTable table;
    for (auto _ : state) TranslateIntoTable(text, "100", "40", table);
    const auto moves = static_cast<double>(table.Rows());
    state.counters["moves"] = moves;
    state.counters["bytes_per_move"] = static_cast<double>(table.MemoryBytes()) / moves;
}
BENCHMARK(TranslateIntoTable)
    ->Arg(1'000'000)
    ->Arg(5'000'000)
    ->Arg(10'000'000)
    ->Unit(benchmark::kMillisecond);

// The first translation into a new table, as after a drop on the window: every page of the
// table is touched for the first time. Linear in the lines if the table does not grow by
// copying.
void TranslateIntoNewTable(benchmark::State& state) {
    const std::string& text = Text(state.range(0));
    double moves = 0;
    for (auto _ : state) {
        MoveTable table;
        TranslateIntoTable(text, "100", "40", table);
        moves = static_cast<double>(table.Rows());
        state.PauseTiming();
        table = MoveTable();
        state.ResumeTiming();
    }
    state.counters["moves"] = moves;
}
BENCHMARK(TranslateIntoNewTable)
    ->Arg(1'000'000)
    ->Arg(5'000'000)
    ->Arg(10'000'000)
    ->Unit(benchmark::kMillisecond);

// The generated text of `lines` lines in a file of its own (in $TMPDIR), removed at exit; in
// UTF-16 (little-endian, with its byte-order mark) when `utf16`.
const std::string& FileOf(long lines, bool utf16 = false) {
    static std::string path;
    static long made = 0;
    static bool madeUtf16 = false;
    if (made != lines || madeUtf16 != utf16) {
        const char* folder = std::getenv("TMPDIR");
        path = std::string(folder && *folder ? folder : "/tmp") + "/core_bench." +
               std::to_string(::getpid()) + ".gcode";
        std::string text = Text(lines);
        if (utf16) {
            std::string encoded(ByteOrderMark(TextEncoding::kUtf16Le));
            if (!EncodeUtf16(text, TextEncoding::kUtf16Le, encoded)) std::abort();
            text = std::move(encoded);
        }
        std::FILE* file = std::fopen(path.c_str(), "wb");
        if (!file || std::fwrite(text.data(), 1, text.size(), file) != text.size() ||
            std::fclose(file) != 0)
            std::abort();
        static const bool removed = std::atexit([] { std::remove(path.c_str()); }) == 0;
        (void)removed;
        made = lines;
        madeUtf16 = utf16;
    }
    return path;
}

// Reading a file into the G-code text, from the page cache.
void ReadFrom(benchmark::State& state, const std::string& path) {
    std::size_t size = 0;
    for (auto _ : state) {
        const ReadResult read = ReadGCodeFile(path);
        size = read.bytes.size();
        benchmark::DoNotOptimize(read.bytes.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * size));
}

void ReadFile(benchmark::State& state) { ReadFrom(state, FileOf(state.range(0))); }
BENCHMARK(ReadFile)->Arg(1'000'000)->Unit(benchmark::kMillisecond);

// The same text in UTF-16, decoded as it is read (the bytes processed are the text's).
void ReadUtf16File(benchmark::State& state) { ReadFrom(state, FileOf(state.range(0), true)); }
BENCHMARK(ReadUtf16File)->Arg(1'000'000)->Unit(benchmark::kMillisecond);

class NullOutput final : public ByteOutput {
public:
    bool Write(std::string_view bytes) override {
        written += bytes.size();
        return true;
    }
    std::size_t written = 0;
};

void WriteFromTable(benchmark::State& state) {
    MoveTable table;
    TranslateIntoTable(Text(state.range(0)), "100", "40", table);
    std::size_t written = 0;
    for (auto _ : state) {
        NullOutput out;
        XmlProgramWriter writer(out);
        for (std::size_t row = 0; row < table.Rows(); ++row) writer.AddMove(table.MoveAt(row), 0);
        writer.Finish();
        written = out.written;
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * written));
}
BENCHMARK(WriteFromTable)->Arg(1'000'000)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace gcode2xml

BENCHMARK_MAIN();
