// The robot setup's dialog: its fields grouped as in the setup file, each with its unit, an
// invalid value marked with its reason, and the file it came from (Open..., Save as...,
// No setup).
#pragma once

#include <QDialog>
#include <QString>
#include <memory>
#include <vector>

#include "core/robot/robot_setup.h"

class QComboBox;
class QLineEdit;
namespace Ui {
class RobotDialog;
}

class RobotDialog final : public QDialog {
    Q_OBJECT

public:
    explicit RobotDialog(QWidget* parent = nullptr);
    ~RobotDialog() override;

    // Shows `setup`, read from `file` (empty: none, or not saved).
    void SetSetup(const gcode2xml::RobotSetup& setup, const QString& file);
    // The setup the fields give; meaningful while Valid().
    const gcode2xml::RobotSetup& Setup() const { return setup_; }
    bool Valid() const { return valid_; }
    // The file the setup was opened from or saved to; empty after No setup.
    const QString& File() const { return file_; }
    // Whether the fields still hold what File() holds.
    bool MatchesFile() const { return !file_.isEmpty() && setup_ == fileSetup_; }

    // What the buttons do once a path is chosen; false, with a message, when it failed.
    bool OpenFile(const QString& path);
    bool SaveFile(const QString& path);
    void ForgetSetup();

    Ui::RobotDialog& Controls() { return *ui_; }

private:
    struct Field {
        QString key;  // "table.key"
        std::vector<QLineEdit*> edits;
        QComboBox* choice = nullptr;
    };
    void Fill(const gcode2xml::RobotSetup& setup);
    void Check();
    void ShowName();
    void Complain(const QString& text);

    std::unique_ptr<Ui::RobotDialog> ui_;
    std::vector<Field> fields_;
    gcode2xml::RobotSetup setup_;
    // The [tools] table has no fields: the setup filled in keeps its tools as they are.
    gcode2xml::ToolTable tools_;
    gcode2xml::RobotSetup fileSetup_;
    QString file_;
    bool valid_ = true;
    bool filling_ = false;
};
