// image prepare REF [--destination NAME]

#include "cli/command.h"
#include "core/images/image_pipeline.h"
#include "core/io/json_writer.h"

namespace kestrova::cli {
namespace {

// In text form the first line holds nothing but the output path, followed by a line with type,
// dimensions and byte count. The last line is either the note about reuse or the strategy; the
// JSON object carries both the strategy and the reuse flag.
void print_prepared(Context& ctx, const PreparedImage& p) {
    if (ctx.json()) {
        JsonWriter w;
        w.begin_object();
        w.member("source_fingerprint", p.source_fingerprint);
        w.member("source_reference", p.source_reference);
        w.member("output_path", p.output_path);
        w.member("output_mime", p.output_mime);
        w.member("output_size", static_cast<long long>(p.output_size));
        w.member("width", p.width);
        w.member("height", p.height);
        w.member("strategy", p.strategy);
        w.member("destination_key", p.destination_key);
        w.member("reused_accepted_transform", p.reused_accepted_transform);
        w.end_object();
        ctx.print_json(w.str());
        return;
    }
    ctx.out() << p.output_path << '\n'
              << p.output_mime << ", " << p.width << " x " << p.height << " pixels, " << p.output_size << " bytes\n"
              << (p.reused_accepted_transform ? "Reused the derivative this destination accepted before."
                                              : p.strategy)
              << '\n';
    ctx.out().flush();
}

// Only the word "image" is registered, so "prepare" arrives as the first positional argument and
// is checked here; the second is the image reference.
int image_command(Context& ctx) {
    const std::optional<QString> destination = ctx.take_option(QStringLiteral("--destination"));
    const QStringList args = ctx.positional();
    if (args.size() != 2 || args[0] != QLatin1String("prepare")) {
        return ctx.usage(QStringLiteral("usage: image prepare REF [--destination NAME]"));
    }
    try {
        // prepare_image finishes before print_prepared starts, so an Error leaves no partial
        // output. Without --destination it receives an empty name.
        print_prepared(ctx, prepare_image(args[1], destination.value_or(QString())));
    } catch (const Error& e) {
        return ctx.fail(e.message());
    }
    return ExitCode::Ok;
}

}  // namespace

KESTROVA_CLI_COMMAND("image", "image prepare REF [--destination NAME]", image_command);

}  // namespace kestrova::cli
