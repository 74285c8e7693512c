#pragma once
// The commands that work on stored files: load a data file into a new data set, load and merge
// CTD data, load a water blank, and save the corrected data (with the post-processing tab's
// corrections, or with the acquisition tab's).

class TF_Main;
class QString;

class PostProcessCommands {
public:
    explicit PostProcessCommands(TF_Main& main) : main_(main) {}
    PostProcessCommands(const PostProcessCommands&) = delete;
    PostProcessCommands& operator=(const PostProcessCommands&) = delete;

    void B_OpenVXHClick();
    void B_OpenCTDClick();
    void B_LoadWaterClick();
    void B_SavePostClick();
    void A_SaveWCorrectionsExecute();

private:
    // Fills corrected_samples with the current settings and writes the processed file.
    void write_corrected(const QString& path);
    // False, after saying so, when the data set holds no sample: a file of a header alone would
    // look like a save.
    bool anything_to_save();

    TF_Main& main_;
};
