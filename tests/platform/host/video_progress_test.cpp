// The progress line of --video.
#include "platform/host/native/video_progress.h"

#include <gtest/gtest.h>

TEST(VideoProgress, TimeWrittenOfTheTotalAndTimeLeft) {
  EXPECT_EQ(pc::VideoProgressLine(135, 600, 9), "video: 2:15 of 10:00 written, 0:31 left");
  EXPECT_EQ(pc::VideoProgressLine(0, 600, 0.5), "video: 0:00 of 10:00 written");
  // The fade after the last key runs past the total: done, nothing left.
  EXPECT_EQ(pc::VideoProgressLine(603, 600, 40), "video: 10:00 of 10:00 written, 0:00 left");
  EXPECT_EQ(pc::VideoProgressLine(3725, 7200, 60), "video: 1:02:05 of 2:00:00 written, 0:56 left");
  // No known end: the time written alone.
  EXPECT_EQ(pc::VideoProgressLine(75, -1, 3), "video: 1:15 of show written");
}

TEST(VideoProgress, TheKeysEndTheShowWhenTheLastOneQuits) {
  using K = pc::ScriptedKey;
  EXPECT_EQ(pc::ScriptedEnd({}), -1);
  EXPECT_EQ(pc::ScriptedEnd({K{1'000'000'000, 13}, K{600'000'000'000, 27}}), 600'000'000'000);
  EXPECT_EQ(pc::ScriptedEnd({K{5'000'000'000, '!'}}), 5'000'000'000);
  EXPECT_EQ(pc::ScriptedEnd({K{5'000'000'000, 'Q'}}), 5'000'000'000);
  EXPECT_EQ(pc::ScriptedEnd({K{5'000'000'000, 'q'}}), 5'000'000'000);
  EXPECT_EQ(pc::ScriptedEnd({K{5'000'000'000, '!'}, K{6'000'000'000, ' '}}), -1);
}
