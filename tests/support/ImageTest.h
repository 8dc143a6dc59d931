// A test with a base directory of its own, a recording host installed, and
// the job's images freed afterwards: where image, synthesis and command
// tests start.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "image/DibImage.h"
#include "stereo/StereoImage.h"
#include "support/BmpBuilder.h"
#include "support/TestSupport.h"

class CImageTest : public ::testing::Test {
 protected:
  void SetUp() override { g_strBaseDir = m_dir.Path() + "/"; }
  void TearDown() override {
    g_pMask.reset();
    g_pObject.reset();
    g_pOutput.reset();
  }

  // Writes the picture as `name` in the base directory.
  void Put(const std::string& name, const BmpPicture& picture) const {
    WriteBytes(m_dir / name, MakeBmp(picture));
  }

  // Writes name + ".bmp" and loads it.
  std::unique_ptr<CStereoImage> Load(const std::string& name, const BmpPicture& picture) const {
    Put(name + ".bmp", picture);
    auto image = std::make_unique<CStereoImage>();
    EXPECT_TRUE(image->Load(name));
    return image;
  }

  CScratchDir m_dir;
  CRecordingHost m_host;
  CHostScope m_scope{m_host};
};
