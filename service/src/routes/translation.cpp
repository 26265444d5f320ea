// Translation and transcription, as the demo offers them when switched on (the
// --translation flag or the control switch): translations come from a small phrase
// table that covers the seed's messages in Khmer and Chinese; a voice note is
// "transcribed" to a phrase of the table, and both finish later through frames. Text
// the table does not hold is answered 422 "too_long"; the control switch
// `translate_fail` makes every request fail with 422 or 503.
#include <algorithm>
#include <array>
#include <string_view>

#include "../service.hpp"
#include "../util.hpp"
#include "common.hpp"
#include "routes.hpp"

namespace svc::routes {

namespace {

// The same sentence in three languages. Each of them can be the source as well as the target.
struct phrase {
    std::string_view en, km, zh;
};

// Position matters as well as content: transcript_of picks by index, so adding, removing or
// reordering entries changes what voice notes are transcribed to. Text is compared byte for byte,
// punctuation included.
constexpr std::array phrases = {
    phrase{"Good morning everyone", "អរុណសួស្តីអ្នកទាំងអស់គ្នា", "大家早上好"},
    phrase{"Can someone review the new onboarding flow?", "តើមាននរណាម្នាក់អាចពិនិត្យលំហូរណែនាំថ្មីបានទេ?", "有人能审查一下新的入职流程吗？"},
    phrase{"The build is green again.", "ការបង្កើតដំណើរការល្អម្តងទៀតហើយ។", "构建又通过了。"},
    phrase{"I pushed the fix for the login screen.", "ខ្ញុំបានបញ្ជូនការជួសជុលសម្រាប់អេក្រង់ចូលហើយ។", "我推送了登录界面的修复。"},
    phrase{"Lunch at 12:30?", "អាហារថ្ងៃត្រង់នៅម៉ោង 12:30?", "12:30 吃午饭？"},
    phrase{"Meeting notes are in the shared folder.", "កំណត់ត្រាប្រជុំមាននៅក្នុងថតដែលបានចែករំលែក។", "会议记录在共享文件夹里。"},
    phrase{"Who owns the release checklist this week?", "តើនរណាទទួលខុសត្រូវបញ្ជីត្រួតពិនិត្យការចេញផ្សាយសប្តាហ៍នេះ?", "这周谁负责发布检查清单？"},
    phrase{"Looks good to me!", "មើលទៅល្អសម្រាប់ខ្ញុំ!", "我觉得不错！"},
    phrase{"Let's sync after the stand-up.", "តោះសម្របសម្រួលគ្នាក្រោយការប្រជុំប្រចាំថ្ងៃ។", "站会后我们同步一下。"},
    phrase{"The new icons are ready for review.", "រូបតំណាងថ្មីរួចរាល់សម្រាប់ពិនិត្យហើយ។", "新图标可以审查了。"},
    phrase{"Customer feedback from yesterday is very positive.", "មតិកែលម្អរបស់អតិថិជនពីម្សិលមិញវិជ្ជមានណាស់។", "昨天的客户反馈非常积极。"},
    phrase{"I'll be offline this afternoon.", "ខ្ញុំនឹងមិននៅលើបណ្តាញរសៀលនេះទេ។", "我今天下午不在线。"},
    phrase{"Please update your tasks before Friday.", "សូមធ្វើបច្ចុប្បន្នភាពកិច្ចការរបស់អ្នកមុនថ្ងៃសុក្រ។", "请在周五前更新你的任务。"},
    phrase{"Here is the `config.json` we talked about.", "នេះគឺជា `config.json` ដែលយើងបាននិយាយអំពី។", "这是我们说过的 `config.json`。"},
    phrase{"Thanks, that helped a lot.", "អរគុណ វាបានជួយច្រើនណាស់។", "谢谢，帮了大忙。"},
    phrase{"Does anyone have the slides from the workshop?", "តើមាននរណាម្នាក់មានស្លាយពីសិក្ខាសាលាទេ?", "有人有研讨会的幻灯片吗？"},
    phrase{"Deploying to staging now.", "កំពុងដាក់ឱ្យដំណើរការនៅលើ staging ឥឡូវនេះ។", "正在部署到预发布环境。"},
    phrase{"Reminder: retro at 4 pm.", "ការរំលឹក៖ ការពិនិត្យឡើងវិញនៅម៉ោង 4 រសៀល។", "提醒：下午 4 点复盘。"},
};

// How long the pretend work takes: the transcript first, then its translation.
constexpr std::int64_t transcript_delay_ms = 300;
// Has to stay above transcript_delay_ms, since post_translate queues both frames at once and only
// the delays set them apart.
constexpr std::int64_t translation_delay_ms = 600;

// Any code other than km or zh yields English. post_translate refuses unknown codes beforehand, so
// that fallback serves `en` only.
std::string_view in_language(const phrase& p, std::string_view lang) {
    if (lang == "km") return p.km;
    if (lang == "zh") return p.zh;
    return p.en;
}

// The text translated, when the table holds it (a mention in front of a phrase stays as it is).
std::optional<std::string> translate(std::string_view text, std::string_view lang) {
    const std::string t = trim(text);
    for (const auto& p : phrases) {
        for (std::string_view source : {p.en, p.km, p.zh}) {
            // All three languages are tried as the source, so a Chinese message can be put into
            // Khmer directly. A message already in the target language comes back as it is,
            // trimmed.
            if (t == source) return std::string(in_language(p, lang));
            // Everything before the phrase is kept, the space included: `@all Lunch at 12:30?`
            // into zh gives `@all 12:30 吃午饭？`. The text must start with `@`; any other leading
            // words leave it untranslated.
            if (t.size() > source.size() && t.ends_with(source) && t.starts_with('@'))
                return t.substr(0, t.size() - source.size()) + std::string(in_language(p, lang));
        }
    }
    return std::nullopt;
}

// The choice depends only on the sequence number, so a voice note gets the same phrase on every
// request, and its transcript and translation agree although they are built separately. With 18
// phrases, seq 20 gives index 2, "The build is green again."
const phrase& transcript_of(const message& m) { return phrases[static_cast<std::size_t>(m.seq) % phrases.size()]; }

// The test is for the key alone, whatever its value. It decides between the delayed answer and the
// immediate one in post_translate.
bool is_voice(const message& m) { return m.media.contains("voice_url"); }

// The common checks: the caller reads the channel, the feature is on, no failure is switched on.
std::expected<path_ctx, outcome> admit(const api_request& req, state& st, const config& cfg) {
    // Access is checked first, so a caller without it gets that error whatever the state of the
    // feature. Both handlers call this before they use path->c and path->m.
    auto path = require_channel(req, st, need::member, true);
    if (!path) return path;
    if (!translation_enabled(req, cfg)) return std::unexpected(fail(503, "feature_disabled", "this feature is not available"));
    // `flt` may be null, so it is tested before it is read. A translate_fail value other than 503
    // or 422 has no effect here.
    if (req.flt && req.flt->translate_fail == 503)
        return std::unexpected(fail(503, "unavailable", "translation is not available right now"));
    if (req.flt && req.flt->translate_fail == 422)
        return std::unexpected(fail(422, "unprocessable", "this message cannot be translated"));
    return path;
}

// The frame is addressed to the requesting user alone, so the other members of the channel are not
// told of a translation they did not ask for.
outbound to_caller(const api_request& req, const channel& c, json f, std::int64_t delay) {
    outbound o{c.team_id, {req.user_id}, std::move(f), {}};
    o.delay_ms = delay;
    return o;
}

// Used by both handlers, so a transcript looks the same whether it was asked for directly or came
// with a translation. Table transcripts are always the English text, hence the fixed source_lang.
json transcript_frame(const channel& c, const message& m) {
    return frame("transcript_ready", {{"channel_id", c.id},
                                      {"message_id", m.id},
                                      {"status", "ready"},
                                      {"transcript", std::string(transcript_of(m).en)},
                                      {"source_lang", "en"}});
}

outcome post_translate(const api_request& req, state& st, const config& cfg) {
    auto path = admit(req, st, cfg);
    if (!path) return path.error();
    reader r{req.body};
    auto lang = r.text("target_lang");
    // A value of the wrong type gets the reader's own error; this comes before the next check,
    // which would otherwise report it as a missing or unknown language.
    if (auto bad = r.mistyped()) return *bad;
    if (!lang || (*lang != "en" && *lang != "km" && *lang != "zh")) return bad_request("target_lang must be en, km or zh");
    const channel& c = *path->c;
    const message& m = *path->m;
    if (is_voice(m)) {
        // For a voice note the reply says only that work has begun. The results follow as two
        // frames, the transcript after 300 ms and its translation after 600 ms, and the client
        // ties them to the message by message_id.
        outcome out = ok(json{{"status", "transcribing"}});
        out.frames.push_back(to_caller(req, c, transcript_frame(c, m), transcript_delay_ms));
        out.frames.push_back(to_caller(req, c,
                                       frame("translation_ready", {{"channel_id", c.id},
                                                                   {"message_id", m.id},
                                                                   {"target_lang", *lang},
                                                                   {"status", "ready"},
                                                                   {"translation", std::string(in_language(transcript_of(m), *lang))},
                                                                   {"source_lang", "en"}}),
                                       translation_delay_ms));
        return out;
    }
    // Written text is translated within the request: the reply carries the result with status
    // "done" and no frame follows. A miss depends on the table, not on length, so even a one-word
    // message can get the error below.
    auto text = translate(m.content, *lang);
    if (!text) return fail(422, "too_long", "this message is too long to translate");
    return ok(json{{"status", "done"}, {"translation", *text}, {"source_lang", "en"}});
}

outcome post_transcribe(const api_request& req, state& st, const config& cfg) {
    auto path = admit(req, st, cfg);
    if (!path) return path.error();
    const channel& c = *path->c;
    const message& m = *path->m;
    // A text message is refused with 400 here, while post_translate accepts both kinds.
    if (!is_voice(m)) return bad_request("only voice notes are transcribed");
    outcome out = ok(json{{"status", "transcribing"}});
    out.frames.push_back(to_caller(req, c, transcript_frame(c, m), transcript_delay_ms));
    return out;
}

} // namespace

bool translation_enabled(const api_request& req, const config& cfg) {
    // Either source is enough: the configuration turns the feature on for every request, the
    // switch only for requests whose `flt` carries it. The switch cannot turn off what the
    // configuration turned on.
    return cfg.translation || (req.flt && req.flt->translation);
}

std::span<const route> translation_routes() {
    // Both routes keep the default bearer access, which the handlers need because their delayed
    // frames are addressed by req.user_id.
    static const route table[] = {
        {"POST", "teams/:t/channels/:c/messages/:m/translate", post_translate},
        {"POST", "teams/:t/channels/:c/messages/:m/transcribe", post_transcribe},
    };
    return table;
}

} // namespace svc::routes
