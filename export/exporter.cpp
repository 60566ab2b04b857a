#include "export/exporter.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <stdexcept>

#include "export/export_error.h"

namespace trkexport {

namespace {

recordio::CodePageConverter makeNameConverter() {
  try {
    return recordio::CodePageConverter::cp932ToUtf8();
  } catch (const std::runtime_error& e) {
    throw ExportError(ExitStatus::kSystem, e.what());
  }
}

// An input file, closed however the pass ends.
class InputFile {
 public:
  explicit InputFile(const std::string& path) : file_(std::fopen(path.c_str(), "rb")) {
    if (file_ == nullptr) {
      throw ExportError(ExitStatus::kUnreadable, path,
                        std::string("cannot open: ") + std::strerror(errno));
    }
  }
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;
  ~InputFile() { std::fclose(file_); }
  std::FILE* get() const { return file_; }

 private:
  std::FILE* file_;
};

}  // namespace

class Exporter::Visitor {
 public:
  virtual ~Visitor() = default;
  virtual void beginTrack(const TrackInfo& track) = 0;
  virtual void points(const PointPiece& piece) = 0;
  virtual void endTrack() = 0;
};

namespace {

class SurveyVisitor : public Exporter::Visitor {
 public:
  explicit SurveyVisitor(Survey& survey) : survey_(survey) {}
  void beginTrack(const TrackInfo& track) override { survey_.tracks.push_back(track); }
  void points(const PointPiece& piece) override {
    for (std::size_t i = 0; i < piece.size(); ++i) {
      survey_.bounds.add(piece.latitude[i], piece.longitude[i]);
    }
  }
  void endTrack() override {}

 private:
  Survey& survey_;
};

class WritingVisitor : public Exporter::Visitor {
 public:
  explicit WritingVisitor(TrackWriter& writer) : writer_(writer) {}
  void beginTrack(const TrackInfo& track) override { writer_.beginTrack(track); }
  void points(const PointPiece& piece) override { writer_.writePoints(piece); }
  void endTrack() override { writer_.endTrack(); }

 private:
  TrackWriter& writer_;
};

}  // namespace

Exporter::Exporter() : names_(makeNameConverter()) {}

void Exporter::run(const std::vector<std::string>& inputs, TrackWriter& writer) {
  Survey survey;
  if (writer.needsSurvey()) {
    SurveyVisitor surveyor(survey);
    pass(inputs, surveyor);
  }
  writer.begin(survey);
  WritingVisitor writing(writer);
  pass(inputs, writing);
  writer.end();
}

void Exporter::pass(const std::vector<std::string>& inputs, Visitor& visitor) {
  PointPiece piece;
  for (const std::string& input : inputs) {
    InputFile file(input);
    TrackReader reader(file.get(), input, names_);
    bool inTrack = false;
    while (reader.next(piece)) {
      if (piece.startsTrack) {
        if (inTrack) visitor.endTrack();
        visitor.beginTrack(reader.track());
        inTrack = true;
      }
      toWgs84(input, piece);
      visitor.points(piece);
    }
    if (inTrack) visitor.endTrack();
  }
}

void Exporter::toWgs84(const std::string& input, PointPiece& piece) {
  if (piece.datum == nullptr || piece.size() == 0) return;  // WGS84 already
  DatumTransform* transform = nullptr;
  for (std::size_t i = 0; i < shifts_.size() && transform == nullptr; ++i) {
    if (shifts_[i] == *piece.datum) transform = transforms_[i].get();
  }
  try {
    if (transform == nullptr) {
      transforms_.push_back(std::make_unique<DatumTransform>(*piece.datum));
      shifts_.push_back(*piece.datum);
      transform = transforms_.back().get();
    }
  } catch (const std::runtime_error& e) {
    throw ExportError(ExitStatus::kBadInput, input, piece.datumLine, e.what());
  }
  try {
    transform->toWgs84(piece.latitude.data(), piece.longitude.data(), piece.height.data(),
                       piece.size());
  } catch (const std::runtime_error& e) {
    throw ExportError(ExitStatus::kBadInput, input, piece.firstLine, e.what());
  }
  for (std::size_t i = 0; i < piece.size(); ++i) {
    // A shift can carry a point over the antimeridian or, in theory, past a pole.
    double& lon = piece.longitude[i];
    if (lon > 180) lon -= 360;
    if (lon < -180) lon += 360;
    double& lat = piece.latitude[i];
    if (lat > 90) lat = 90;
    if (lat < -90) lat = -90;
  }
}

}  // namespace trkexport
