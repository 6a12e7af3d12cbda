// A translation's moves as the robot setup has them written: placed in the robot's frame, their
// velocities converted and capped, checked against the workspace.
#pragma once

#include <array>
#include <cmath>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "core/gcode/move.h"
#include "core/gcode/translation_notes.h"
#include "core/robot/robot_setup.h"
#include "core/text/decimal.h"

namespace gcode2xml {

// A move the setup cannot take, and so no program: its G-code line and why.
struct MoveError {
    std::size_t line = 0;
    std::string text;
};

// Hands each move on to `next` as the setup has it written. With an empty setup it hands the
// moves on unchanged. After the first error it hands on nothing more. Where it reads the points
// (a setup that places, has a workspace or thins), each move's `position` is the point written,
// in the robot's frame.
class RobotMoves final : public MoveSink {
public:
    // `machineReading`: the moves' F is converted to mm/s already. Counts go to `notes`.
    RobotMoves(const RobotSetup& setup, bool machineReading, MoveSink& next,
               TranslationNotes* notes);

    void AddMove(const Move& move, std::size_t line) override;
    const std::optional<MoveError>& Error() const { return error_; }

private:
    // A number as written, made again only when it changes (Z and the velocity seldom do).
    struct Text {
        std::array<char, kNumberChars> digits{};
        std::size_t length = 0;
        double value = 0;
        bool set = false;
        std::string_view View() const { return {digits.data(), length}; }
        void Set(double number) {
            if (set && number == value &&
                !(number == 0 && std::signbit(number) != std::signbit(value)))
                return;
            value = number;
            set = true;
            length = FormatRounded(number, digits.data());
        }
    };
    // A cell's text read as a number, read again only when the text changes.
    struct Reading {
        std::string text;
        std::optional<double> value;
        bool read = false;
    };
    bool Fail(std::size_t line, std::string text);
    std::optional<double> Read(Reading& last, std::string_view name, std::string_view value,
                               std::size_t line, std::string_view purpose);
    // The velocity written for `move`, or nothing after an error.
    std::optional<std::string_view> Velocity(const Move& move, std::size_t line);

    const RobotSetup& setup_;
    MoveSink& next_;
    TranslationNotes* notes_;
    bool convertFeed_;
    bool readPoint_;
    bool thins_;
    std::optional<MoveError> error_;
    Text x_, y_, z_, velocity_, rapidVelocity_, maxVelocity_;
    std::array<Reading, 3> axes_;
    Reading velocityRead_;
    std::optional<double> maxVelocityValue_;
    RobotSetup::Turn placing_;
    Point3 point_{};
};

}  // namespace gcode2xml
