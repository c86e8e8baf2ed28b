#pragma once
// Every dialog of the cube and image operations, made once at start-up of the workbench
// and registered for its menu lines while this object lives.
#include <memory>

class QWidget;

namespace qnw {

class ArithmeticDialogs;
class ChannelDialogs;
class SmoothingDialogs;
class SigmaContinuumCorrectDialogs;
class DummyAndPeculiarDialogs;
class MosaicDialogs;
class SubEntityDialogs;

class CubeOperationDialogs {
public:
    explicit CubeOperationDialogs(QWidget* parent = nullptr);
    ~CubeOperationDialogs();

private:
    std::unique_ptr<ChannelDialogs> channel_;
    std::unique_ptr<DummyAndPeculiarDialogs> dummyAndPeculiar_;
    std::unique_ptr<ArithmeticDialogs> arithmetic_;
    std::unique_ptr<SmoothingDialogs> smoothing_;
    std::unique_ptr<MosaicDialogs> mosaic_;
    std::unique_ptr<SigmaContinuumCorrectDialogs> sigmaContinuumCorrect_;
    std::unique_ptr<SubEntityDialogs> subEntity_;
};

}  // namespace qnw
