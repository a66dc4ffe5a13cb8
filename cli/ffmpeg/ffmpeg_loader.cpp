// The rest of the tool's side of ffmpeg_module.h: the module is loaded the
// first time one of these is called, and stays loaded (frame sources and
// image writers it made run its code).
#include <dlfcn.h>
#include <unistd.h>

#include "ffmpeg/ffmpeg_module.h"
#include "input/ffmpeg_source.h"
#include "input/picture_conversion.h"
#include "output/temporaries.h"

namespace scdetect {

namespace {

struct Loaded {
    const FfmpegModule *module = nullptr;
    std::string error;
};

const FfmpegModule *Module(std::string *error) {
    static const Loaded loaded = [] {
        Loaded l;
        // A bare name: found through the run path of the binary that holds
        // this code (the tool, the Python module, a test), which names the
        // private library directory. Where a sanitizer's runtime stands
        // between (its dlopen is the caller then, with no run path), the
        // places the tool's and the build's layouts put it.
        void *handle = dlopen(kFfmpegModuleName, RTLD_NOW | RTLD_LOCAL);
        const char *why = handle ? nullptr : dlerror();
        std::string first_error = why ? why : kFfmpegModuleName;
        std::string exe(4096, '\0');
        const ssize_t n = readlink("/proc/self/exe", exe.data(), exe.size() - 1);
        exe.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
        const std::string exe_dir = exe.substr(0, exe.rfind('/') == std::string::npos ? 0 : exe.rfind('/'));
        for (const std::string &dir : {exe_dir + "/" SCDETECT_MODULE_FROM_BIN, std::string(SCDETECT_MODULE_BUILD_DIR)}) {
            if (handle) break;
            handle = dlopen((dir + "/" + kFfmpegModuleName).c_str(), RTLD_NOW | RTLD_LOCAL);
        }
        if (!handle) {
            l.error = "FFmpeg's libraries cannot be loaded: " + first_error;
            return l;
        }
        const auto entry = reinterpret_cast<const FfmpegModule *(*)()>(dlsym(handle, "scdetect_ffmpeg_module"));
        const FfmpegModule *module = entry ? entry() : nullptr;
        if (!module || module->layout != kFfmpegModuleLayout) {
            l.error = std::string(kFfmpegModuleName) + " belongs to another build of scdetect";
            return l;
        }
        module->use_host(FfmpegHost{RegisterTemporary, UnregisterTemporary});
        l.module = module;
        return l;
    }();
    if (!loaded.module && error) *error = loaded.error;
    return loaded.module;
}

}  // namespace

std::unique_ptr<FrameSource> OpenFfmpegSource(const InputSettings &settings, std::string *error) {
    const FfmpegModule *m = Module(error);
    return m ? m->open_source(settings, error) : nullptr;
}

std::unique_ptr<FrameSource> OpenFfmpegStream(std::unique_ptr<ByteSource> bytes, const InputSettings &settings,
                                              std::string *error) {
    const FfmpegModule *m = Module(error);
    return m ? m->open_stream(std::move(bytes), settings, error) : nullptr;
}

bool IsFfmpegUrl(const std::string &path) {
    // Without the module nothing opens a URL; the name is then a missing file.
    const FfmpegModule *m = Module(nullptr);
    return m && m->is_url(path);
}

std::optional<ImageFormat> ParseImageFormat(std::string_view name, std::string *error) {
    const FfmpegModule *m = Module(error);
    return m ? m->parse_image_format(name, error) : std::nullopt;
}

std::unique_ptr<ImageWriter> MakeImageWriter(std::string *error) {
    const FfmpegModule *m = Module(error);
    return m ? m->make_image_writer(error) : nullptr;
}

bool ConvertY4mPicture(const uint8_t *frame, const Y4mHeader &header, Image *image, std::string *error) {
    const FfmpegModule *m = Module(error);
    return m && m->convert_y4m_picture(frame, header, image, error);
}

bool SplitScenes(const std::string &input, const std::vector<int64_t> &scene_starts, int64_t end_frame,
                 const SplitOptions &options, std::vector<SplitPiece> *pieces, std::string *error) {
    const FfmpegModule *m = Module(error);
    return m && m->split_scenes(input, scene_starts, end_frame, options, pieces, error);
}

std::string CheckSplitEncoder(const std::string &name) {
    std::string error;
    const FfmpegModule *m = Module(&error);
    return m ? m->check_split_encoder(name) : error.empty() ? std::string(kFfmpegModuleName) + " cannot be loaded" : error;
}

const char *SplitEncoderName() {
    const FfmpegModule *m = Module(nullptr);
    return m ? m->split_encoder_name() : "";
}

}  // namespace scdetect
