#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <new>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "app/PresenterFixture.h"
#include "app/presenter/DxfRefusalText.h"
#include "core/Log.h"
#include "core/MessageRegistry.h"
#include "core/Translation.h"
#include "gcode/GcMessages.h"
#include "parts/DxfImport.h"

namespace presenter_test {
namespace {

namespace fs = std::filesystem;

class ProgramFiles : public CommandTest {
protected:
    void Write(const fs::path& path, const std::string& text) {
        fs::create_directories(path.parent_path());
        std::ofstream(path) << text;
    }
    static std::string Read(const fs::path& path) {
        std::ifstream in(path);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    fs::path Work() const { return fs::path(scratch) / "programs"; }
    const fs::path square = fs::path(ZU_TEST_DATA_DIR) / "parts" / "fuzz_dxf_import" / "lines_square.dxf";
};

TEST_F(ProgramFiles, ProgramFoldersComeFromTheListOrTheHomeFolder) {
    params->StorageDeviceList.Set(std::string(""));
    const std::vector<std::string> fallback = presenter->GetProgramFolders();
    ASSERT_EQ(fallback.size(), 1u);
    EXPECT_EQ(fs::path(fallback[0]).filename(), "ProgramasCNC");
    const char* home = std::getenv("HOME");
    if (home != nullptr && *home != '\0') {
        EXPECT_EQ(fs::path(fallback[0]).parent_path(), fs::path(home));
    }

    params->StorageDeviceList.Set(std::string("/media/usb"));
    EXPECT_EQ(presenter->GetProgramFolders(), std::vector<std::string>{"/media/usb"});
    params->StorageDeviceList.Set(std::string("/a,,/b"));
    EXPECT_EQ(presenter->GetProgramFolders(), (std::vector<std::string>{"/a", "", "/b"}));
}

TEST_F(ProgramFiles, ListingsShowFoldersInBracketsAndFilesByExtension) {
    for (const char* name : {"A.NC", "b.nc", "c.txt", ".nc", "d.nc.bak", "e."})
        Write(Work() / name, "G0 X0\n");
    fs::create_directories(Work() / "sub.nc");
    fs::create_directories(Work() / "old");

    std::vector<std::string> files = presenter->ListFiles(Work().string(), {".nc", "."});
    std::sort(files.begin(), files.end());
    EXPECT_EQ(files, (std::vector<std::string>{"A.NC", "b.nc", "e."}));
    std::vector<std::string> folders = presenter->ListFolders(Work().string());
    std::sort(folders.begin(), folders.end());
    EXPECT_EQ(folders, (std::vector<std::string>{"[old]", "[sub.nc]"}));

    EXPECT_EQ(presenter->ListFolders((Work() / "missing").string()), std::vector<std::string>{"[]"});
    EXPECT_TRUE(presenter->ListFiles((Work() / "missing").string(), {".nc"}).empty());
}

TEST_F(ProgramFiles, TheConvertedProgramLiesBesideTheDrawing) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"/pecas/flange.dxf", "/pecas/flange.nc"},
        {"/pecas/flange.old.DXF", "/pecas/flange.old.nc"},
        {"/pecas/flange", "/pecas/flange.nc"},
        {"/pecas.2024/flange", "/pecas.2024/flange.nc"},  // a dot in a folder stays
        {"/pecas/.dxf", "/pecas/.dxf.nc"},
        {"flange.dxf", "flange.nc"},
    };
    for (const auto& [drawing, program] : cases)
        EXPECT_EQ(ZuCncPresenter::ConvertedProgramPath(drawing), program) << drawing;
}

TEST_F(ProgramFiles, AFailedLoadIsShownAndLeavesTheDisplayAlone) {
    int notified = 0;
    presenter->AddListener([&](int32_t) { ++notified; });
    params->FeedRateOverride.SetValue(70u, false);
    EXPECT_FALSE(presenter->SaveProgram(""));
    ASSERT_TRUE(LoadAndAwait((Work() / "missing.nc").string()));
    EXPECT_EQ(presenter->GetLastErrorCode(), ecLoadProgram);
    ASSERT_EQ(view.errors.size(), 1u);
    EXPECT_EQ(notified, 0);
    EXPECT_TRUE(view.zooms.empty());
    EXPECT_EQ(params->FeedRateOverride.Get(), 70u);

    // Closing always rebuilds the display and frames it.
    presenter->CloseProgram();
    ASSERT_TRUE(AwaitRebuild());
    EXPECT_EQ(notified, 1);
    EXPECT_EQ(view.zooms.size(), 1u);
    EXPECT_EQ(params->FeedRateOverride.Get(), 100u);
}

// The presenter whose free memory, and the load's step before its drawing,
// the test sets.
class ShortOfMemoryPresenter : public RecordingPresenter {
public:
    using RecordingPresenter::RecordingPresenter;
    std::optional<std::uint64_t> AvailableMemoryBytes() const override { return available; }
    std::function<void()> BeforeJobStep(JobStep step) const override {
        return step == JobStep::LoadDrawing ? drawing : std::function<void()>();
    }
    std::optional<std::uint64_t> available;
    std::function<void()> drawing;
};
using ShortOfMemory = PresenterTestOf<ShortOfMemoryPresenter>;

// A load refused or failed for want of memory is written to the application
// log as well as shown, as a failed start is; it was only shown.
TEST_F(ShortOfMemory, ALoadThatFailsForWantOfMemoryIsLogged) {
    const fs::path program = fs::path(scratch) / "square.nc";
    std::ofstream(program) << "G21 G90\nG00 X0 Y0\nM3\nG01 X60 Y0\nG01 X60 Y60\nG01 X0 Y0\nM5\nM30\n";
    struct Case {
        const char* name;
        std::optional<std::uint64_t> available;  // bytes
        bool outOfMemory;                        // the drawing's allocation fails
    };
    const Case cases[] = {{"beyond the budget", 1, false}, {"out of memory while drawn", std::nullopt, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        presenter->available = c.available;
        presenter->drawing = c.outOfMemory ? std::function<void()>([] { throw std::bad_alloc(); }) : nullptr;
        view.errors.clear();
        std::ostringstream logged;
        std::ostream& log = LogStream();
        const std::ios_base::iostate state = log.rdstate();
        std::streambuf* const kept = log.rdbuf(logged.rdbuf());
        const bool ended = LoadAndAwait(program.string());
        log.rdbuf(kept);
        log.setstate(state);
        ASSERT_TRUE(ended);
        EXPECT_EQ(presenter->GetLastErrorCode(), ecLoadProgram);
        ASSERT_EQ(view.errors.size(), 1u);
        EXPECT_NE(logged.str().find("The program was not loaded: "), std::string::npos) << logged.str();
        EXPECT_TRUE(presenter->GetProgramFileName().empty());
    }
}

// A large program's load leaves a few lines of debug trace, not one per
// segment or part filed and drawn: one session with a 1,400,000-line program
// wrote 7.56 million lines to standard error, which a desktop start keeps.
TEST_F(ProgramFiles, ALargeProgramsLoadTracesAFewLinesNotOnePerSegment) {
    // Parts of 20 segments, 23 lines each, to 100,000 lines.
    std::string text = "G21 G90\n";
    int lines = 1;
    for (int part = 0; lines < 100000; ++part) {
        const int x = (part % 100) * 30, y = (part / 100) * 30;
        text += "G00 X" + std::to_string(x) + " Y" + std::to_string(y) + "\nM3\n";
        for (int k = 1; k <= 20; ++k) {
            const int dx = k <= 5 ? 4 * k : k <= 10 ? 20 : k <= 15 ? 20 - 4 * (k - 10) : 0;
            const int dy = k <= 5 ? 0 : k <= 10 ? 4 * (k - 5) : k <= 15 ? 20 : 20 - 4 * (k - 15);
            text += "G01 X" + std::to_string(x + dx) + " Y" + std::to_string(y + dy) + "\n";
        }
        text += "M5\n";
        lines += 23;
    }
    text += "M30\n";
    Write(Work() / "large.nc", text);
    testing::internal::CaptureStderr();
    const bool loaded = LoadAndAwait((Work() / "large.nc").string());
    const std::string trace = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(loaded);
    EXPECT_TRUE(view.errors.empty()) << view.errors.front();
    ASSERT_FALSE(presenter->GetContours().empty());
    const auto traced = std::count(trace.begin(), trace.end(), '\n');
    std::printf("[ trace ] %d program lines: %ld lines, %zu bytes on standard error\n", lines,
                static_cast<long>(traced), trace.size());
    EXPECT_LT(traced, 100) << trace.substr(0, 2000);
}

// A refused load changes nothing: the program loaded before keeps its parts,
// its name, its estimate and its drawing, and stays runnable, whatever the
// file that could not be read was.
TEST_F(ProgramFiles, ARefusedLoadAfterAProgramKeepsIt) {
    const std::string good = "G21 G90\nG00 X0 Y0\nM3\nG01 X0 Y10\nG01 X10 Y10\nG01 X10 Y0\nG01 X0 Y0\nM5\nM30\n";
    Write(Work() / "square.nc", good);
    const struct {
        const char* name;
        std::string text;
    } cases[] = {
        {"empty.nc", ""},
        {"garbage.nc", "this is no program\n@@@ ### !!!\n"},
        {"binary.nc", std::string("\x7f" "ELF\x02\x01\x01\0\0\0G0 X1\n", 17)},
        // A second torch-on inside a part: the parts cannot be built.
        {"broken.nc", "G21 G90\nG00 X0 Y0\nM3\nG01 X0 Y10\nM3\nG01 X10 Y10\nM5\nM30\n"},
        // Cut short inside an arc's line, before its centre.
        {"cut-short.nc", good.substr(0, good.find("G01 X10 Y10")) + "G02 X10 Y10"},
        {"long-line.nc", "G21 G90\nG00 X0 Y0 (" + std::string(10u << 20, 'x') + ")\nM30\n"},
    };
    // As the start does: the estimate is planned with the machine's settings.
    presenter->Controller().UpdateTimeEstimate();
    int notified = 0;
    presenter->AddListener([&](int32_t) { ++notified; });
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Write(Work() / c.name, c.text);
        ASSERT_TRUE(LoadAndAwait((Work() / "square.nc").string()));
        const std::string name = presenter->GetProgramFileName();
        const float estimate = presenter->GetEstimatedTime();
        const std::size_t parts = presenter->Controller().Program().processed.children.size();
        const std::size_t path = presenter->Controller().Program().processed.cutPath.size();
        const std::size_t contours = presenter->GetContours().size();
        ASSERT_EQ(parts, 1u);
        ASSERT_GT(estimate, 0.0f);
        notified = 0;
        view.errors.clear();
        ASSERT_TRUE(LoadAndAwait((Work() / c.name).string()));
        EXPECT_EQ(presenter->GetLastErrorCode(), ecLoadProgram);
        EXPECT_EQ(view.errors.size(), 1u);
        EXPECT_EQ(presenter->GetProgramFileName(), name);
        EXPECT_EQ(presenter->GetEstimatedTime(), estimate);
        EXPECT_EQ(presenter->Controller().Program().processed.children.size(), parts);
        EXPECT_EQ(presenter->Controller().Program().processed.cutPath.size(), path);
        EXPECT_EQ(presenter->GetContours().size(), contours);
        EXPECT_EQ(notified, 0);
        for (const Contour& contour : presenter->GetContours())
            (void)contour.IsEnabled();
    }
}

// What is not a program is refused at once and says what it is: a pipe named
// like a program must not hang the load (nothing would ever write to it), and
// an empty or binary file is not reported as a fault of its text.
TEST_F(ProgramFiles, APipeAFolderAnEmptyAndABinaryFileAreRefusedForWhatTheyAre) {
    fs::create_directories(Work() / "folder.nc");
    ASSERT_EQ(mkfifo((Work() / "pipe.nc").c_str(), 0600), 0);
    Write(Work() / "empty.nc", "");
    Write(Work() / "binary.nc", std::string("\x7f" "ELF\x02\x01\x01\0\0\0G0 X1\n", 17));
    const struct {
        const char* name;
        int32_t code;
    } cases[] = {
        {"folder.nc", kGcRefusedNotRegularFile},
        {"pipe.nc", kGcRefusedNotRegularFile},
        {"empty.nc", kGcRefusedEmptyFile},
        {"binary.nc", kGcRefusedNotTextFile},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        view.errors.clear();
        const bool ended = LoadAndAwait((Work() / c.name).string());
        if (!ended) {
            // A load stuck on the pipe: a writer that closes at once ends it.
            const int fd = open((Work() / "pipe.nc").c_str(), O_WRONLY | O_NONBLOCK);
            if (fd >= 0)
                close(fd);
            AwaitLoad();
        }
        ASSERT_TRUE(ended);
        EXPECT_EQ(presenter->GetLastErrorCode(), ecLoadProgram);
        ASSERT_EQ(view.errors.size(), 1u);
        EXPECT_NE(view.errors[0].find(GetTranslatedMessageText(c.code)), std::string::npos) << view.errors[0];
    }
}

// A program that loads without a part to cut, or whose last part the
// program's end closes rather than its M5, is told to the operator; a program
// whose parts all end with M5 loads without a word.
TEST_F(ProgramFiles, ALoadedProgramWithNothingToCutOrAnOpenLastPartIsTold) {
    const auto notClosedAt = [](int line) {
        std::string text = Translate("ldPartNotClosed");
        return text.replace(text.find("{line}"), 6, std::to_string(line));
    };
    const struct {
        const char* name;
        const char* program;
        std::string told;
    } cases[] = {
        {"no torch-on", "G0 X0 Y0\nG1 X10\nG1 Y10\n", Translate("ldNoTorchOn")},
        {"only torch-offs", "M5\nG0 X0 Y0\nG1 X10\nM5\n", Translate("ldNoTorchOn")},
        {"torch-on after M2", "G0 X0 Y0\nM2\nM3\nG1 X10\nM5\n", Translate("ldNoTorchOn")},
        {"a part without moves", "G0 X0 Y0\nM3\nM5\n", Translate("ldNothingToCut")},
        {"last part open at the end of the file", "G0 X0 Y0\nM3\nG1 X10\nG1 Y10\n", notClosedAt(4)},
        {"last part closed by M30", "G0 X0 Y0\nM3\nG1 X10\nG1 Y10\nM30\n", notClosedAt(4)},
        {"torch-off written as M2", "G0 X0 Y0\nM3\nG1 X10\nM2\nM3\nG1 X20\nM5\n", notClosedAt(3)},
        {"every part closed by M5", "G0 X0 Y0\nM3\nG1 X10\nM5\nM30\n", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        view.errors.clear();
        Write(Work() / "program.nc", c.program);
        ASSERT_TRUE(LoadAndAwait((Work() / "program.nc").string()));
        if (c.told.empty()) {
            EXPECT_TRUE(view.errors.empty());
        } else {
            EXPECT_EQ(view.errors, std::vector<std::string>{c.told});
            EXPECT_EQ(presenter->GetLastErrorCode(), ecNoError);
        }
        // A part left open is cut, as one closed by M30 is.
        if (c.told.find("M5") != std::string::npos) {
            EXPECT_EQ(presenter->Controller().Program().processed.children.size(), 1u);
        }
    }
}

TEST_F(ProgramFiles, ADrawingIsConvertedBesideItselfOrRefused) {
    Write(Work() / "empty.dxf", "0\nSECTION\n2\nENTITIES\n0\nENDSEC\n0\nEOF\n");
    presenter->ImportDxf((Work() / "empty.dxf").string(), 0, 0, 0, 0, 0);
    ASSERT_TRUE(AwaitImport());
    EXPECT_EQ(view.errors, std::vector<std::string>{GetErrorCodeText(ecInvalidDXF) + "\n" + Translate("dxfNothingToCut")});
    EXPECT_EQ(presenter->GetLastErrorCode(), ecInvalidDXF);
    EXPECT_FALSE(fs::exists(Work() / "empty.nc"));

    fs::copy_file(square, Work() / "square.dxf");
    presenter->ImportDxf((Work() / "square.dxf").string(), 0, 0, 0, 0, 0);
    ASSERT_TRUE(AwaitImport());
    const std::string program = Read(Work() / "square.nc");
    EXPECT_NE(program.find("G01 X 50.000 Y 30.000"), std::string::npos) << program;
    EXPECT_FALSE(fs::exists(Work() / "square.nc.part"));

    // Inches scale the drawing by 25.4.
    fs::copy_file(square, Work() / "inch.dxf");
    presenter->ImportDxf((Work() / "inch.dxf").string(), 3, 0, 0, 0, 0);
    ASSERT_TRUE(AwaitImport());
    EXPECT_NE(Read(Work() / "inch.nc"), program);
}

// The run command puts these two files into a new program folder: the first
// load of the tour opens them, so they must load and convert as they are.
TEST_F(ProgramFiles, TheSamplesOfANewProgramFolderLoadAndConvert) {
    const fs::path samples = fs::path(ZU_TEST_DATA_DIR).parent_path().parent_path() / "data" / "samples";
    ASSERT_TRUE(LoadAndAwait((samples / "placa.nc").string()));
    EXPECT_EQ(presenter->GetLastErrorCode(), 0);
    EXPECT_TRUE(view.errors.empty()) << view.errors.front();
    // Four plates, each an outline and two holes, and the cut path.
    EXPECT_EQ(presenter->GetContours().size(), 4u * 3u + 1u);

    // Converted beside the drawing, and loaded as an import loads it.
    fs::create_directories(Work());
    fs::copy_file(samples / "chapa.dxf", Work() / "chapa.dxf");
    presenter->ImportDxf((Work() / "chapa.dxf").string(), 0, 0, 0, 0, 0);
    ASSERT_TRUE(AwaitImport());
    EXPECT_EQ(presenter->GetProgramFileName(), (Work() / "chapa.nc").string());
    EXPECT_EQ(presenter->GetLastErrorCode(), 0);
    EXPECT_TRUE(view.errors.empty()) << view.errors.front();
    // The plate, its hole and the cut path.
    EXPECT_EQ(presenter->GetContours().size(), 3u) << Read(Work() / "chapa.nc");
}

// The operator sees the reader's own reason under the refusal, not only that
// the format was refused, in the operator's language; a number the reader
// wrote into its reason stays in the translation.
TEST_F(ProgramFiles, ARefusedDrawingShowsTheReadersReason) {
    struct Case {
        const char* name;
        std::string text;
        std::string reason;
    };
    const std::string line = "0\nLINE\n8\n0\n10\n0\n20\n0\n11\n5\n21\n0\n";
    const Case cases[] = {
        {"incomplete", "0\nSECTION\n2\nENTITIES\n0\nLINE\n8\n0\n10\n0\n20\n0\n11\n5\n0\nENDSEC\n0\nEOF\n",
         "Entidade incompleta no DXF: LINE na linha 5."},
        {"ellipses", "0\nSECTION\n2\nENTITIES\n0\nELLIPSE\n8\n0\n10\n0\n20\n0\n11\n5\n21\n0\n40\n0.5\n"
                     "0\nENDSEC\n0\nEOF\n",
         "O DXF não tem nada para cortar. Entidades não cortadas: ELLIPSE (1)."},
        {"no end", "0\nSECTION\n2\nENTITIES\n" + line + "0\nENDSEC\n",
         "O DXF termina sem EOF na linha 18: o arquivo pode estar cortado."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        view.errors.clear();
        Write(Work() / "bad.dxf", c.text);
        presenter->ImportDxf((Work() / "bad.dxf").string(), 0, 0, 0, 0, 0);
        ASSERT_TRUE(AwaitImport());
        EXPECT_EQ(view.errors, std::vector<std::string>{GetErrorCodeText(ecInvalidDXF) + "\n" + c.reason});
        EXPECT_EQ(presenter->GetProgramFileName(), "");
    }
}

// Every reason the reader gives has its Portuguese form, the numbers and
// names it wrote kept in place; a text it does not know stays as it came.
TEST(DxfRefusal, EveryReasonOfTheReaderIsTranslated) {
    struct Case {
        std::string reason, shown;
    };
    const Case cases[] = {
        {kDxfUnableToOpen, "Não foi possível abrir o DXF."},
        {kDxfUnableToProcess, "Não foi possível processar o DXF."},
        {kDxfUnsupportedFormat, "Estrutura do DXF não suportada."},
        {kDxfBadCoordinate, "Coordenada inválida no DXF."},
        {kDxfBadSpline, "SPLINE inválida no DXF."},
        {"Invalid SPLINE in dxf file: degree above 10.", "SPLINE inválida no DXF: degree above 10."},
        {kDxfNothingToCut, "O DXF não tem nada para cortar."},
        {std::string(kDxfNothingToCutHeld) + "ELLIPSE (2), TEXT (1).",
         "O DXF não tem nada para cortar. Entidades não cortadas: ELLIPSE (2), TEXT (1)."},
        {kDxfTooLarge, "O desenho DXF passa de 1 km da origem."},
        {kDxfPartsFailed, "Não foi possível formar peças do DXF."},
        {kDxfTooManyEntities, "As referências de bloco do DXF passam de 2000000 entidades."},
        {kDxfTooManyOwnEntities, "O desenho DXF tem mais de 2000000 entidades."},
        {"The dxf drawing holds more than 12 entities.", "O desenho DXF tem mais de 12 entidades."},
        {kDxfTooDeep, "O DXF aninha blocos em mais de 64 níveis."},
        {kDxfOutOfMemory, "Memória insuficiente para importar o DXF."},
        {kDxfFileTooLarge, "O arquivo DXF passa de 256 MB."},
        {kDxfCancelled, "Importação do DXF cancelada."},
        {std::string(kDxfIncompleteEntity) + "LWPOLYLINE at line 1234.",
         "Entidade incompleta no DXF: LWPOLYLINE na linha 1234."},
        {"Incomplete entity in dxf file: LINE at line .", "Incomplete entity in dxf file: LINE at line ."},
        {std::string(kDxfBadNumber) + "VERTEX at line 20.", "Número inválido no DXF: VERTEX na linha 20."},
        {kDxfEmptyFile, "Estrutura do DXF não suportada: arquivo vazio."},
        {kDxfNotDxf, "Estrutura do DXF não suportada: não é um arquivo DXF."},
        {kDxfBlockInsertsItself, "Estrutura do DXF não suportada: um bloco que insere a si mesmo."},
        {"Unsupported dxf format: LWPOLYLINE at line 12.", "Estrutura do DXF não suportada: LWPOLYLINE na linha 12."},
        {"Invalid SPLINE in dxf file at line 7.", "SPLINE inválida no DXF na linha 7."},
        {"Invalid SPLINE in dxf file at line 7: knot count does not match.",
         "SPLINE inválida no DXF na linha 7: número de nós não confere."},
        {"Invalid SPLINE in dxf file at line 7: degree above 10.", "SPLINE inválida no DXF na linha 7: degree above 10."},
        {"Invalid coordinate in dxf file: ARC at line 30.", "Coordenada inválida no DXF: ARC na linha 30."},
        {"The dxf file ends inside its ENTITIES section at line 11: the file may be cut short.",
         "O DXF termina dentro da seção ENTITIES na linha 11: o arquivo pode estar cortado."},
        {"The dxf file ends without EOF at line 20: the file may be cut short.",
         "O DXF termina sem EOF na linha 20: o arquivo pode estar cortado."},
        {"std::bad_cast", "std::bad_cast"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reason);
        EXPECT_EQ(DxfRefusalText(c.reason), c.shown);
    }
}

TEST_F(ProgramFiles, AFailedWriteNeverLeavesAnOlderProgramToBeCut) {
    Write(Work() / "square.nc", "(older program)\n");
    fs::copy_file(square, Work() / "square.dxf");
    fs::create_directories(Work() / "square.nc.part");  // the new program cannot be written
    presenter->ImportDxf((Work() / "square.dxf").string(), 0, 0, 0, 0, 0);
    ASSERT_TRUE(AwaitImport());
    EXPECT_EQ(view.errors, std::vector<std::string>{GetErrorCodeText(ecInvalidDXF)});
    EXPECT_EQ(Read(Work() / "square.nc"), "(older program)\n");
    EXPECT_EQ(presenter->GetProgramFileName(), "");
}

TEST_F(ProgramFiles, AnImportRunsBesideTheFramesAndLoadsWhenItEnds) {
    fs::create_directories(Work());
    fs::copy_file(square, Work() / "square.dxf");
    fs::copy_file(square, Work() / "other.dxf");
    presenter->ImportDxf((Work() / "square.dxf").string(), 0, 0, 0, 0, 0);
    EXPECT_TRUE(presenter->IsDxfImportRunning());
    // Nothing is loaded by the call itself, and a second request while the
    // first runs is ignored.
    EXPECT_EQ(presenter->GetProgramFileName(), "");
    presenter->ImportDxf((Work() / "other.dxf").string(), 0, 0, 0, 0, 0);
    ASSERT_TRUE(AwaitImport());
    EXPECT_TRUE(view.errors.empty()) << view.errors.front();
    EXPECT_EQ(presenter->GetProgramFileName(), (Work() / "square.nc").string());
    EXPECT_FALSE(presenter->GetContours().empty());
    EXPECT_EQ(view.zooms.size(), 1u);
    EXPECT_FALSE(fs::exists(Work() / "square.nc.part"));
    EXPECT_FALSE(fs::exists(Work() / "other.nc"));
    // Cancelling when nothing runs changes nothing.
    presenter->CancelDxfImport();
    presenter->Update();
    EXPECT_TRUE(view.errors.empty()) << view.errors.front();
}

TEST_F(ProgramFiles, ACancelledImportLoadsNothingAndKeepsTheProgramThatWasThere) {
    fs::create_directories(Work());
    fs::copy_file(square, Work() / "square.dxf");
    presenter->ImportDxf((Work() / "square.dxf").string(), 0, 0, 0, 0, 0);
    ASSERT_TRUE(AwaitImport());
    const std::string loaded = presenter->GetProgramFileName();
    const size_t contours = presenter->GetContours().size();
    ASSERT_EQ(loaded, (Work() / "square.nc").string());

    Write(Work() / "rings.dxf", ConcentricCircles(3000));
    Write(Work() / "rings.nc", "(older program)\n");
    presenter->ImportDxf((Work() / "rings.dxf").string(), 0, 0, 0, 0, 0);
    for (int frame = 0; frame < 3; ++frame)
        presenter->Update();
    presenter->CancelDxfImport();
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(AwaitImport());
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));

    EXPECT_EQ(view.errors, std::vector<std::string>{Translate("dxfCancelled")});
    EXPECT_EQ(presenter->GetProgramFileName(), loaded);
    EXPECT_EQ(presenter->GetContours().size(), contours);
    EXPECT_EQ(view.zooms.size(), 1u);
    EXPECT_EQ(Read(Work() / "rings.nc"), "(older program)\n");
    EXPECT_FALSE(fs::exists(Work() / "rings.nc.part"));
}

TEST_F(ProgramFiles, AnImportStillRunningWhenThePresenterGoesIsStoppedAndLeavesNoFile) {
    Write(Work() / "rings.dxf", ConcentricCircles(3000));
    presenter->ImportDxf((Work() / "rings.dxf").string(), 0, 0, 0, 0, 0);
    presenter.reset();
    EXPECT_FALSE(fs::exists(Work() / "rings.nc"));
    EXPECT_FALSE(fs::exists(Work() / "rings.nc.part"));
}

TEST_F(ProgramFiles, WorkIsOnlySavedAndRestoredOnAReadyMachine) {
    int notified = 0;
    presenter->AddListener([&](int32_t) { ++notified; });
    EXPECT_FALSE(presenter->SaveWork());
    EXPECT_FALSE(presenter->LoadWork());
    EXPECT_EQ(notified, 0);
    EXPECT_TRUE(view.zooms.empty());
}

}  // namespace
}  // namespace presenter_test
