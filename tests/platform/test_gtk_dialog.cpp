// The file dialogs' filter, as GTK itself applies it to file names.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <utility>

#include "gtk_dialog.h"

// Checks the filter from new_midi_file_filter: its name, and which of eight display names GTK lets
// through, with only names ending in .mid, in any letter case, passing.
TEST(MidiFileFilter, ShowsNamesEndingInMidInAnyLetterCase) {
    GtkFileFilter* filter = new_midi_file_filter();
    // The new filter holds a floating reference; sinking it gives the test a reference of its own,
    // which the unref at the end releases.
    g_object_ref_sink(filter);
    EXPECT_STREQ(gtk_file_filter_get_name(filter), "midi file");
    const std::pair<const char*, bool> cases[] = {
        {"song.mid", true},   {"SONG.MID", true},     {"Song.Mid", true},  {"take.2.mId", true},
        {"song.midi", false}, {"song.mid.txt", false}, {"songmid", false}, {"song.rmi", false},
    };
    for (const auto& [name, shown] : cases) {
        GtkFileFilterInfo info{};
        // Only the display name is set, so the filter is judged on the name alone.
        info.contains = GTK_FILE_FILTER_DISPLAY_NAME;
        info.display_name = name;
        EXPECT_EQ(gtk_file_filter_filter(filter, &info) != FALSE, shown) << name;
    }
    g_object_unref(filter);
}
