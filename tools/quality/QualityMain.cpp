// SPDX-License-Identifier: GPL-3.0-or-later
// olmaris-quality [--pictures FOLDER | --defects FOLDER]: the quality report of the studio
// renderer beside the classic row pass, on the sample pictures: dashes and
// seams of the texture and its tears from row to row, echoes and the
// recovered shape by reveal, the depth planes of a ramp, and how far the
// texture is cut, stretched, squeezed and torn. With
// --pictures, writes the classic and the studio stereogram of one pair
// (MaskPanda over ObjHeart at 400 x 300) into FOLDER as classic.png and
// fine.png; with --defects, maps of where the studio renderer's texture is
// cut, stretched, squeezed and torn on ObjMan and ObjTovu.
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/GenerateCommand.h"
#include "framework/AfxHost.h"
#include "image/PictureEncode.h"
#include "image/PictureConvert.h"
#include "stereo/FineRenderer.h"
#include "stereo/StereoImage.h"
#include "tools/quality/QualityMeasures.h"
#include "tools/samplegen/SampleFiles.h"

namespace {

class CQuietHost : public CHost {
 public:
  void MessageBox(const std::string& text, unsigned) override { std::fprintf(stderr, "%s\n", text.c_str()); }
  void WinExec(const std::string&, int) override {}
};

bool Sample(const std::string& name, CStereoImage& image, CPicture& picture) {
  return MakeSample(name, image) && PictureFromDib(image, picture);
}

// A blank (all black) object of the samples' size.
bool FlatObject(const std::string& folder, CStereoImage& image, CPicture& picture) {
  picture.Allocate(640, 480);
  return ClassicImageOf(picture, folder, image);
}

bool WritePng(const CPicture& picture, const std::string& fileName) {
  std::vector<std::uint8_t> bytes;
  std::string reason;
  if (!EncodePng(picture, 9, bytes, reason)) {
    std::fprintf(stderr, "olmaris-quality: %s: %s\n", fileName.c_str(), reason.c_str());
    return false;
  }
  std::ofstream out(fileName, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}

// The depth picture scaled to width x height by sampling between pixels.
CPicture ScaledGrey(const CPicture& grey, std::int32_t width, std::int32_t height) {
  CPicture out;
  out.Allocate(width, height);
  for (std::int32_t y = 0; y < height; ++y)
    for (std::int32_t x = 0; x < width; ++x) {
      const std::int64_t sx = (std::int64_t{2 * x + 1} * grey.m_nWidth) / (2 * width);
      const std::int64_t sy = (std::int64_t{2 * y + 1} * grey.m_nHeight) / (2 * height);
      std::memcpy(out.Row(y) + 3 * x, grey.Row(static_cast<std::int32_t>(sy)) + 3 * sx, 3);
    }
  return out;
}

int WritePictures(const std::string& folder) {
  CStereoImage mask, object;
  CPicture texture, objectPicture;
  if (!Sample("MaskPanda.bmp", mask, texture) || !Sample("ObjHeart.bmp", object, objectPicture)) return 1;
  const CPicture small = ScaledGrey(objectPicture, 400, 300);
  CStereoImage smallObject;
  if (!ClassicImageOf(small, folder, smallObject)) return 1;
  std::filesystem::remove(folder + "/quality-picture.bmp");
  CPicture classic, fine;
  std::int32_t viewDist = 0;
  CDepthMap depth;
  std::string error;
  if (!RenderClassic(mask, smallObject, classic, viewDist) || !DepthFromPicture(small, depth) ||
      !RenderFine(texture, depth, CFineOptions(), fine, error)) {
    std::fprintf(stderr, "olmaris-quality: %s\n", error.c_str());
    return 1;
  }
  return WritePng(classic, folder + "/classic.png") && WritePng(fine, folder + "/fine.png") ? 0 : 1;
}

// The studio renderer over the column-coding texture at `oversample`; false,
// said on standard error, when it fails.
bool RenderAngles(const CPicture& angles, const CDepthMap& depth, std::int32_t oversample, CPicture& picture) {
  CFineOptions options;
  options.m_nOversample = oversample;
  std::string error;
  if (RenderFine(angles, depth, options, picture, error)) return true;
  std::fprintf(stderr, "olmaris-quality: %s\n", error.c_str());
  return false;
}

// Where the studio renderer's texture is distorted, on the objects that miss
// their goals, with both masks, with whole-pixel links and at the default
// oversampling: FOLDER/defects-MASK-OBJECT-xN.png (DistortionMap).
int WriteDefectMaps(const std::string& folder) {
  for (const char* maskName : {"MaskPanda", "MaskDot"}) {
    CStereoImage mask, object;
    CPicture texture, objectPicture;
    if (!Sample(std::string(maskName) + ".bmp", mask, texture)) return 1;
    const CPicture angles = AngleTexture(texture.m_nWidth, texture.m_nHeight);
    for (const char* objectName : {"ObjMan", "ObjTovu"}) {
      if (!Sample(std::string(objectName) + ".bmp", object, objectPicture)) return 1;
      CDepthMap depth;
      DepthFromPicture(objectPicture, depth);
      for (const std::int32_t n : {1, CFineOptions().m_nOversample}) {
        CPicture picture;
        if (!RenderAngles(angles, depth, n, picture)) return 1;
        const std::string name =
            folder + "/defects-" + maskName + "-" + objectName + "-x" + std::to_string(n) + ".png";
        if (!WritePng(DistortionMap(picture, texture.m_nWidth), name)) return 1;
      }
    }
  }
  return 0;
}

// The largest total distortion the studio renderer may show on an object:
// half the least of the other stereogram generators measured on it.
double TotalGoal(const std::string& object) {
  if (object == "ObjMan") return 0.024;
  if (object == "ObjTovu") return 0.030;
  return 0.010;
}

// The texture's distortion with whole-pixel links and at the default
// oversampling, read back through the renderer's blending, with its goals.
bool ReportDistortion(const std::string& scratch, std::vector<std::string>& missed) {
  const std::int32_t oversamplings[] = {1, CFineOptions().m_nOversample};
  std::printf("\nTexture distortion of the studio renderer, read through its blending, as shares of\n"
              "horizontal pairs (cut, stretched, squeezed, their total) and of vertical pairs (tears).\n");
  std::printf("%-10s %-10s", "", "");
  for (const std::int32_t n : oversamplings) std::printf(" | %-39s", ("oversampling " + std::to_string(n)).c_str());
  std::printf("\n%-10s %-10s", "mask", "object");
  for (std::size_t k = 0; k < std::size(oversamplings); ++k)
    std::printf(" | %7s %7s %7s %7s %7s", "cut", "stretch", "squeeze", "total", "tears");
  std::printf("\n");
  for (const char* maskName : {"MaskPanda.bmp", "MaskDot.bmp"}) {
    CStereoImage mask;
    CPicture texture;
    if (!Sample(maskName, mask, texture)) return false;
    const CPicture angles = AngleTexture(texture.m_nWidth, texture.m_nHeight);
    const std::string maskShort = std::string(maskName).substr(0, std::strlen(maskName) - 4);
    for (const char* objectName : {"flat", "ObjHeart.bmp", "ObjEllipse.bmp", "ObjMan.bmp", "ObjTovu.bmp"}) {
      CStereoImage object;
      CPicture objectPicture;
      const bool flat = std::strcmp(objectName, "flat") == 0;
      if (!(flat ? FlatObject(scratch, object, objectPicture) : Sample(objectName, object, objectPicture)))
        return false;
      CDepthMap depth;
      DepthFromPicture(objectPicture, depth);
      const std::string shortName = flat ? "flat" : std::string(objectName).substr(0, std::strlen(objectName) - 4);
      std::printf("%-10s %-10s", maskShort.c_str(), shortName.c_str());
      for (const std::int32_t n : oversamplings) {
        CPicture picture;
        if (!RenderAngles(angles, depth, n, picture)) return false;
        const CDistortion d = MeasureDistortion(picture, texture.m_nWidth);
        std::printf(" | %6.2f%% %6.2f%% %6.2f%% %6.2f%% %6.2f%%", 100 * d.m_dCuts, 100 * d.m_dStretched,
                    100 * d.m_dSqueezed, 100 * d.Total(), 100 * d.m_dTears);
        const std::string pair = maskShort + " " + shortName + " at oversampling " + std::to_string(n);
        char limit[16];
        std::snprintf(limit, sizeof limit, "%.1f", 100 * TotalGoal(shortName));
        if (flat) {
          if (d.Total() != 0 || d.m_dTears != 0) missed.push_back(pair + ": no distortion");
          continue;
        }
        if (d.Total() > TotalGoal(shortName)) missed.push_back(pair + ": distortion at most " + limit + " %");
        if (d.m_dCuts > 0.01) missed.push_back(pair + ": cuts at most 1 %");
        if (d.m_dTears > 0.015) missed.push_back(pair + ": tears at most 1.5 %");
      }
      std::printf("\n");
    }
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  CQuietHost host;
  CHostScope scope(host);
  const std::string folder = std::filesystem::temp_directory_path().string();
  if (argc == 3 && std::strcmp(argv[1], "--pictures") == 0) return WritePictures(argv[2]);
  if (argc == 3 && std::strcmp(argv[1], "--defects") == 0) return WriteDefectMaps(argv[2]);
  if (argc != 1) {
    std::fprintf(stderr, "Usage: olmaris-quality [--pictures FOLDER | --defects FOLDER]\n");
    return 2;
  }
  const std::string scratch = folder + "/olmaris-quality-" + std::to_string(std::rand());
  std::filesystem::create_directories(scratch);

  const CFineOptions fineOptions;
  std::printf("Studio renderer (oversampling %d, depth %.0f %%) beside the classic row pass, 640 x 480.\n",
              fineOptions.m_nOversample, fineOptions.m_dDepthPercent);
  std::printf("%-10s %-10s | %-17s %-17s %-15s | %-15s | %-15s\n", "mask", "object", "non-consecutive", "seams",
              "tears", "echoes", "overlap (IoU)");
  std::printf("%-10s %-10s | %8s %8s %8s %8s %7s %7s | %7s %7s | %7s %7s\n", "", "", "classic", "fine", "classic",
              "fine", "classic", "fine", "classic", "fine", "classic", "fine");
  int status = 0;
  std::vector<std::string> missed;  // the studio renderer's goals it misses
  auto goal = [&](bool met, const std::string& what) {
    if (!met) missed.push_back(what);
  };
  for (const char* maskName : {"MaskPanda.bmp", "MaskDot.bmp"}) {
    CStereoImage mask, columnMask;
    CPicture texture;
    if (!Sample(maskName, mask, texture)) return 1;
    const CPicture columns = ColumnTexture(texture.m_nWidth, texture.m_nHeight);
    if (!ClassicImageOf(columns, scratch, columnMask)) return 1;
    for (const char* objectName : {"flat", "ObjHeart.bmp", "ObjEllipse.bmp", "ObjMan.bmp", "ObjTovu.bmp"}) {
      CStereoImage object;
      CPicture objectPicture;
      const bool flat = std::strcmp(objectName, "flat") == 0;
      if (!(flat ? FlatObject(scratch, object, objectPicture) : Sample(objectName, object, objectPicture)))
        return 1;
      CDepthMap depth;
      DepthFromPicture(objectPicture, depth);
      std::string error;

      CPicture classicColumns, fineColumns, classicPicture, finePicture;
      std::int32_t viewDist = 0;
      CFineOptions centre = fineOptions;
      centre.m_bCentreSample = true;
      if (!RenderClassic(columnMask, object, classicColumns, viewDist) ||
          !RenderFine(columns, depth, centre, fineColumns, error) ||
          !RenderClassic(mask, object, classicPicture, viewDist) ||
          !RenderFine(texture, depth, fineOptions, finePicture, error)) {
        std::fprintf(stderr, "olmaris-quality: %s\n", error.c_str());
        return 1;
      }
      const CColumnSteps classicSteps = MeasureColumnSteps(classicColumns, texture.m_nWidth);
      const CColumnSteps fineSteps = MeasureColumnSteps(fineColumns, texture.m_nWidth);

      CShapeScores classicShape, fineShape;
      CPixelMask raised;
      std::int32_t repeat = 0;
      object.m_nDepthScale = kDepthScale;  // as Generate sets it on the object it reads
      if (RevealRaised(classicPicture, raised, repeat, error))
        classicShape = ScoreShape(raised, ClassicProjection(object, 640, 480, viewDist), 640, 480);
      if (RevealRaised(finePicture, raised, repeat, error))
        fineShape = ScoreShape(raised, FineProjection(depth), 640, 480);
      std::string shortName = objectName;
      if (shortName.size() > 4) shortName = shortName.substr(0, shortName.size() - 4);
      std::string maskShort = maskName;
      maskShort = maskShort.substr(0, maskShort.size() - 4);
      std::printf("%-10s %-10s | %7.1f%% %7.1f%% %7.2f%% %7.2f%% %6.2f%% %6.2f%% | %6.2f%% %6.2f%% | %7.3f %7.3f\n",
                  maskShort.c_str(), shortName.c_str(), 100 * classicSteps.m_dNonConsecutive,
                  100 * fineSteps.m_dNonConsecutive, 100 * classicSteps.m_dSeams, 100 * fineSteps.m_dSeams,
                  100 * classicSteps.m_dTears, 100 * fineSteps.m_dTears, 100 * classicShape.m_dEchoes, 100 * fineShape.m_dEchoes,
                  flat ? 0.0 : classicShape.m_dOverlap, flat ? 0.0 : fineShape.m_dOverlap);
      const std::string pair = maskShort + " " + shortName;
      if (flat) {
        goal(fineSteps.m_dNonConsecutive == 0 && fineSteps.m_dSeams == 0, pair + ": no dashes or seams");
      } else {
        goal(fineSteps.m_dSeams <= 0.01, pair + ": seams at most 1 %");
        // Rows laid out each on its own may meet the seam goal by tearing
        // the texture from row to row instead.
        goal(fineSteps.m_dTears <= 0.03, pair + ": tears at most 3 %");
        const bool round = shortName == "ObjHeart" || shortName == "ObjEllipse";
        goal(fineShape.m_dOverlap >= (round ? 0.9 : 0.8), pair + (round ? ": IoU at least 0.9" : ": IoU at least 0.8"));
      }
      goal(fineShape.m_dEchoes < 0.01, pair + ": echoes below 1 %");
    }
  }

  // Depth planes: distinct separations on a horizontal ramp, one row.
  {
    CStereoImage mask, ramp;
    CPicture texture;
    if (!Sample("MaskPanda.bmp", mask, texture)) return 1;
    const CDepthMap rampDepth = RampDepth(640, 1);
    CPicture rampPicture;
    rampPicture.Allocate(640, 1);
    for (std::int32_t x = 0; x < 640; ++x)
      std::memset(rampPicture.Row(0) + 3 * x, rampDepth.Row(0)[x] >> 8, 3);
    if (!ClassicImageOf(rampPicture, scratch, ramp)) return 1;
    const std::int32_t classic = ClassicSeparationCount(mask, ramp);
    std::printf("\nDepth planes on a ramp 640 px wide, MaskPanda (%d px): classic %d", texture.m_nWidth, classic);
    for (std::int32_t n : {1, 2, 4, 8}) {
      CFineOptions options;
      options.m_nOversample = n;
      std::vector<std::int32_t> separations;
      std::string error;
      FineRowSeparations(rampDepth, options, texture.m_nWidth, 0, separations, error);
      std::sort(separations.begin(), separations.end());
      const auto distinct = std::unique(separations.begin(), separations.end()) - separations.begin();
      std::printf(", fine x%d %td (%.2f x classic)", n, distinct, static_cast<double>(distinct) / classic);
      goal(distinct >= n * classic, "depth planes with --oversample " + std::to_string(n) + ": " + std::to_string(n) +
                                        " x the classic count");
    }
    std::printf("\n");
  }
  if (!ReportDistortion(scratch, missed)) return 1;
  std::filesystem::remove_all(scratch);
  std::printf("\nGoals of the studio renderer: %s\n", missed.empty() ? "all met" : "missed:");
  for (const std::string& what : missed) std::printf("  %s\n", what.c_str());
  return status;
}
