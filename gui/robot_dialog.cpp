/*
 * Turns the dialog's fields into a robot setup and back. Fill writes a setup into the widgets;
 * Check, run after a fill and after each edit, renders them as KEY=VALUE settings for the setup
 * reader, whose result becomes setup_ only when no field has a problem. Opening, saving and
 * forgetting a setup update file_ and fileSetup_, against which ShowName compares the current
 * setup, so both must be set before Fill or ShowName runs.
 */
#include "gui/robot_dialog.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <optional>
#include <string>

#include "core/files/replacing_file.h"
#include "core/text/quote.h"
#include "document/file_path.h"
#include "document/gcode_document.h"
#include "gui/ui_robot_dialog.h"

namespace {

constexpr auto kFilter = "Robot setups (*.toml);;All files (*)";
constexpr auto kMarked = "QLineEdit, QComboBox { background: #ffd8d8; }";

std::string Utf8(const QString& text) { return text.toUtf8().toStdString(); }

// Written as the G-code text and the programs are: the file is replaced only once the new one
// is complete and on the disk. The file error's message, with the system's reason, on failure.
std::optional<std::string> WriteFile(const std::string& path, const std::string& text) {
    // An error from Open skips writing and committing; otherwise the result of Commit decides
    // whether the save succeeded.
    gcode2xml::ReplacingFile file(gcode2xml::Durability::Synced);
    std::optional<gcode2xml::FileError> error = file.Open(path);
    if (!error) {
        file.Write(text);
        error = file.Commit();
    }
    if (error) return gcode2xml::Described(*error);
    return std::nullopt;
}

}  // namespace

RobotDialog::RobotDialog(QWidget* parent)
    : QDialog(parent), ui_(std::make_unique<Ui::RobotDialog>()) {
    ui_->setupUi(this);
    Ui::RobotDialog& ui = *ui_;
    // The order matters: Fill reaches the offset, orientation, minimum and maximum as entries 0,
    // 2, 7 and 8, and Check marks entry 7, so a key inserted before them shifts those indices. An
    // entry has either edits or a choice, and three edits form one array value.
    fields_ = {
        {"placement.offset", {ui.OffsetX, ui.OffsetY, ui.OffsetZ}},
        {"placement.rotate_z", {ui.RotateZ}},
        {"tool.orientation", {ui.OrientationA, ui.OrientationB, ui.OrientationC}},
        {"motion.smooth", {ui.Smooth}},
        {"motion.max_velocity", {ui.MaxVelocity}},
        {"motion.rapid_velocity", {ui.RapidVelocity}},
        {"motion.feed_units", {}, ui.FeedUnits},
        {"workspace.min", {ui.MinX, ui.MinY, ui.MinZ}},
        {"workspace.max", {ui.MaxX, ui.MaxY, ui.MaxZ}},
        {"workspace.reach", {ui.Reach}},
        {"output.describe", {}, ui.Describe},
        {"output.max_moves", {ui.MaxMoves}},
        {"motion.tolerance", {ui.Tolerance}},
        {"motion.max_acceleration", {ui.MaxAcceleration}},
        {"extruder.axis", {}, ui.ExtruderAxis},
        {"extruder.scale", {ui.ExtruderScale}},
    };
    for (const Field& field : fields_) {
        for (QLineEdit* edit : field.edits)
            connect(edit, &QLineEdit::textChanged, this, &RobotDialog::Check);
        if (field.choice)
            connect(field.choice, &QComboBox::currentIndexChanged, this, &RobotDialog::Check);
    }
    connect(ui.OpenBtn, &QPushButton::clicked, this, [this] {
        const QString path =
            QFileDialog::getOpenFileName(this, QStringLiteral("Open Robot Setup"),
                                         QFileInfo(file_).path(), QString::fromLatin1(kFilter));
        if (!path.isEmpty()) OpenFile(path);
    });
    connect(ui.SaveAsBtn, &QPushButton::clicked, this, [this] {
        const QString path = QFileDialog::getSaveFileName(
            this, QStringLiteral("Save Robot Setup"),
            file_.isEmpty() ? QStringLiteral("robot.toml") : file_, QString::fromLatin1(kFilter));
        if (!path.isEmpty()) SaveFile(path);
    });
    connect(ui.NoSetupBtn, &QPushButton::clicked, this, &RobotDialog::ForgetSetup);
    // OK is disabled while a field has a problem, so accepting with it leaves setup_ equal to what
    // the fields say.
    connect(ui.Buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(ui.Buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // Gives setup_, the buttons and the name line their starting state, before any edit has caused
    // a check.
    Check();
}

// Defined here because destroying the unique_ptr needs the complete Ui::RobotDialog, which the
// header only declares.
RobotDialog::~RobotDialog() = default;

void RobotDialog::SetSetup(const gcode2xml::RobotSetup& setup, const QString& file) {
    file_ = file;
    fileSetup_ = setup;
    Fill(setup);
}

bool RobotDialog::OpenFile(const QString& path) {
    const gcode2xml::SetupResult read = gcode2xml::LoadRobotSetup(document::FilePath(path));
    // A failed read returns before anything is assigned, so the fields and the current file stay
    // as they were.
    if (read.error) {
        Complain(QString::fromStdString(*read.error));
        return false;
    }
    SetSetup(read.setup, path);
    return true;
}

bool RobotDialog::SaveFile(const QString& path) {
    // While a field has a problem, setup_ still holds the last valid setup rather than what the
    // fields show, so it must not be written.
    if (!valid_) return false;
    if (const std::optional<std::string> error =
            WriteFile(document::FilePath(path), gcode2xml::WriteRobotSetup(setup_))) {
        Complain(QStringLiteral("%1: %2").arg(path, QString::fromStdString(*error)));
        return false;
    }
    file_ = path;
    // The saved setup becomes the one to compare with, so MatchesFile turns true. No field
    // changed, so Check does not run and the name has to be refreshed here.
    fileSetup_ = setup_;
    ShowName();
    return true;
}

void RobotDialog::ForgetSetup() {
    file_.clear();
    fileSetup_ = {};
    // An empty setup also empties tools_, so the tools of the forgotten file do not linger.
    Fill({});
}

void RobotDialog::Complain(const QString& text) { QMessageBox::warning(this, windowTitle(), text); }

// The fields show the setup as the file writes it.
void RobotDialog::Fill(const gcode2xml::RobotSetup& setup) {
    tools_ = setup.tools;
    const auto number = [](double value) {
        return QString::fromStdString(gcode2xml::FormatRounded(value));
    };
    const auto one = [&](QLineEdit* edit, const std::optional<double>& value) {
        edit->setText(value ? number(*value) : QString());
    };
    const auto three = [&](const Field& field, const std::optional<gcode2xml::Point3>& value) {
        for (std::size_t i = 0; i < 3; ++i)
            field.edits[i]->setText(value ? number((*value)[i]) : QString());
    };
    // Each setText below can emit textChanged and call Check. Without the flag, an offset with
    // only X filled in so far would be reported as incomplete.
    filling_ = true;
    three(fields_[0], setup.offset);
    one(ui_->RotateZ, setup.rotateZ);
    three(fields_[2], setup.orientation);
    one(ui_->Smooth, setup.smooth);
    one(ui_->MaxVelocity, setup.maxVelocity);
    one(ui_->RapidVelocity, setup.rapidVelocity);
    // The index relies on the order of the list's entries: 0 for not set, 1 for kAsIs, 2 for the
    // other unit.
    ui_->FeedUnits->setCurrentIndex(!setup.feedUnits                                  ? 0
                                    : *setup.feedUnits == gcode2xml::FeedUnits::kAsIs ? 1
                                                                                      : 2);
    three(fields_[7], setup.min);
    three(fields_[8], setup.max);
    one(ui_->Reach, setup.reach);
    ui_->Describe->setCurrentIndex(!setup.describe                                 ? 0
                                   : *setup.describe == gcode2xml::Describe::kNone ? 1
                                                                                   : 2);
    ui_->MaxMoves->setText(setup.maxMoves ? QString::number(*setup.maxMoves) : QString());
    one(ui_->Tolerance, setup.tolerance);
    one(ui_->MaxAcceleration, setup.maxAcceleration);
    // The axis value itself serves as the list index; without an axis the first entry is chosen.
    ui_->ExtruderAxis->setCurrentIndex(setup.extruderAxis ? static_cast<int>(*setup.extruderAxis)
                                                          : 0);
    one(ui_->ExtruderScale, setup.extruderScale);
    // Cleared before the call, since Check returns at once while it is set; the whole fill then
    // gets a single check.
    filling_ = false;
    Check();
}

// Reads every field as the command line's --set would, so that the dialog takes and refuses
// what the setup file does, with the same reasons.
void RobotDialog::Check() {
    if (filling_) return;
    std::vector<std::string> settings;
    QString problem;
    // An empty reason removes an earlier mark. The first reason found, in the order of fields_, is
    // kept as the one shown below the fields.
    const auto mark = [&](const Field& field, const QString& reason) {
        for (QLineEdit* edit : field.edits) {
            edit->setStyleSheet(reason.isEmpty() ? QString() : QString::fromLatin1(kMarked));
            edit->setToolTip(reason);
        }
        if (field.choice) field.choice->setStyleSheet(QString());
        if (!reason.isEmpty() && problem.isEmpty()) problem = reason;
    };
    for (const Field& field : fields_) {
        QString value;
        if (field.choice) {
            value = field.choice->currentText();
        } else {
            QStringList parts;
            int given = 0;
            for (QLineEdit* edit : field.edits) {
                QString text = edit->text().trimmed();
                // Done before the parts are joined, where a comma separates values: "1,5", "2" and
                // "3" become [1.5,2,3].
                text.replace(QLatin1Char(','), QLatin1Char('.'));  // a decimal comma
                given += text.isEmpty() ? 0 : 1;
                parts << text;
            }
            // A blank field is valid: its key is left out of the settings, so the setup has no
            // value for it.
            if (given == 0) {
                mark(field, {});
                continue;
            }
            // Only a field of three edits can get here: with X and Y filled in and Z blank, given
            // is 2 and parts has 3 entries.
            if (given != static_cast<int>(parts.size())) {
                mark(field, field.key + QStringLiteral(": give all three values, or none"));
                continue;
            }
            value = parts.size() == 1 ? parts[0] : QLatin1Char('[') + parts.join(u',') + u']';
        }
        // Only a choice can be empty at this point; an entry without text leaves its key unset.
        if (value.isEmpty()) continue;
        const std::string setting = Utf8(field.key) + "=" + Utf8(value);
        // Each setting is first read by itself, so that an error can be pinned to the field that
        // caused it.
        const gcode2xml::SetupResult alone = gcode2xml::ReadRobotSetup({}, {}, {setting});
        if (alone.error) {
            // "--set KEY=VALUE: KEY: reason" -> "KEY: reason"
            const std::string prefix = "--set " + gcode2xml::CutQuote(setting) + ": ";
            std::string reason = *alone.error;
            if (reason.starts_with(prefix)) reason.erase(0, prefix.size());
            mark(field, QString::fromStdString(reason));
            // The refused setting stays out of the list, so the joint read below does not fail on
            // it again.
            continue;
        }
        mark(field, {});
        settings.push_back(setting);
    }
    const gcode2xml::SetupResult all = gcode2xml::ReadRobotSetup({}, {}, settings);
    if (all.error && problem.isEmpty()) {
        // What no field alone shows: the box's corners the wrong way round.
        const std::string reason = all.error->substr(all.error->find(": ") + 2);
        // Because problem is still empty, mark also stores this reason there, which is what makes
        // valid_ false below. The next check clears the mark in its loop.
        mark(fields_[7], QString::fromStdString(reason));
    }
    valid_ = problem.isEmpty();
    if (valid_) {
        setup_ = all.setup;
        // The reader was given the fields' settings only, so the tools have to be put back or
        // saving would lose them.
        setup_.tools = tools_;
    }
    ui_->Problem->setText(problem);
    ui_->Problem->setVisible(!valid_);
    ui_->Buttons->button(QDialogButtonBox::Ok)->setEnabled(valid_);
    ui_->SaveAsBtn->setEnabled(valid_);
    // Comes last because the name depends on whether the setup_ just assigned equals the file's.
    ShowName();
}

void RobotDialog::ShowName() {
    // While a field has a problem this still judges the last valid setup, as Check leaves setup_
    // alone then.
    const QString name = document::SetupNameOf(file_, MatchesFile(), setup_.Empty());
    ui_->SetupName->setText(name.isEmpty() ? QStringLiteral("No setup: programs are written as "
                                                            "without one")
                                           : QStringLiteral("Setup: %1").arg(name));
    ui_->SetupName->setToolTip(file_);
}
