// The panels' one sound player: the effects it finds in the resources and
// the ones it makes, one object per name, voices that play over each other,
// the camera's play that waits for its own end, and the log the panel tests
// read.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "panels/zphSound.h"

TEST(Sound, FilesAndMadeEffectsThroughOnePlayer) {
    zphSound::setMuted(true);
    // Every sound the panels play, from a file or made here.
    for (const char *name : {"Camera sounds/snapshot", "Cassette sounds/Button", "Cassette sounds/Eject",
                             "Cassette sounds/Rew", "Cassette sounds/Playing", "Cassette sounds/Release", "Funk",
                             "Disk Sounds/Eject", "Disk Sounds/Insert", "Disk Sounds/Switch"})
        EXPECT_TRUE(zphSound::named(name).isLoaded()) << name;
    EXPECT_FALSE(zphSound("Cassette sounds/None").isLoaded());
    EXPECT_EQ(&zphSound::named("Funk"), &zphSound::named("Funk")) << "one sound per name";
    // The camera's file, in the mixer's format: 0.3 s.
    EXPECT_NEAR(double(zphSound::named("Camera sounds/snapshot").samples().size()) / zphSound::kRate, 0.3, 0.01);

    zphSound click("Camera sounds/snapshot");
    zphSound &release = zphSound::named("Cassette sounds/Release"), &motor = zphSound::named("Cassette sounds/Rew");
    zphSound::clearLog();
    release.play();
    release.play();  // over the first
    EXPECT_TRUE(click.playOnce());
    EXPECT_FALSE(click.playOnce()) << "still playing";
    EXPECT_TRUE(click.isPlaying());
    click.stop();
    EXPECT_FALSE(click.isPlaying());
    EXPECT_TRUE(click.playOnce()) << "stopped: plays again";
    motor.loop();
    motor.stop();
    EXPECT_EQ(zphSound::log(), (std::vector<std::string>{
                                   "play Cassette sounds/Release", "play Cassette sounds/Release",
                                   "play Camera sounds/snapshot", "refuse Camera sounds/snapshot",
                                   "stop Camera sounds/snapshot", "play Camera sounds/snapshot",
                                   "loop Cassette sounds/Rew", "stop Cassette sounds/Rew"}));
    zphSound::setMuted(false);
}
