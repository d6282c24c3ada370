#include "l10n/word_wrap.h"

#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <memory>
#include <string_view>
#include <vector>

namespace {

constexpr QChar kWordJoiner(0x2060);

bool isHanCharacter(QChar c) {
    return !c.isSurrogate() && c.script() == QChar::Script_Han;
}

// Words of the interface that the platform's dictionary does not know: it hands them back as
// single characters (链 / 接), with their ending apart (服务 / 器), or a compound term as the two
// words it is made of (恶意 / 软件, 深度包 / 检测), where a line could part them.
constexpr std::u16string_view kInterfaceWords[] = {
    u"一次性",   u"一键",       u"上传",     u"下拉",     u"互联网",   u"付费",       u"入站",
    u"出站",     u"剪贴板",     u"加载",     u"域名",     u"套接字",   u"客户端",     u"客服",
    u"工单",     u"局域网",     u"应用锁",   u"开源",     u"手动",     u"手机号",     u"打印机",
    u"扫码",     u"摄像头",     u"数据包",   u"无需",     u"时长",     u"浅色",       u"浏览器",
    u"点击",     u"直连",       u"短语",     u"禁用",     u"稍后",     u"管理员",     u"系统级",
    u"结账",     u"绑定",       u"网卡",     u"联网",     u"自定义",   u"自适应",     u"触控",
    u"解锁",     u"计费",       u"订阅费",   u"试用期",   u"账号",     u"跟踪器",     u"跳过",
    u"路由",     u"较差",       u"邀请码",   u"重置",     u"重试",     u"重连",       u"链接",
    u"防火墙",   u"阿联酋",     u"阿塞拜疆", u"验证码",   u"测速",     u"服务器",     u"二维码",
    u"白俄罗斯", u"格鲁吉亚",   u"克罗地亚", u"拉脱维亚", u"摩尔多瓦", u"斯洛文尼亚", u"超时",
    u"密码短语", u"优惠码",     u"登录码",   u"绕过",     u"服务商",   u"恶意软件",   u"钓鱼网站",
    u"兼容性",   u"生物识别",   u"机器人",   u"改动",     u"大多数",   u"随之",       u"请勿",
    u"本应",     u"深度包检测", u"子域名",   u"适用于",   u"天数",     u"罗马尼亚",   u"印度尼西亚",
    u"马来西亚", u"哈萨克斯坦",
};

} // namespace

QString keepWordsWhole(const QString& text, const QString& languageCode) {
    if (languageCode != u"zh" || text.size() < 2) {
        return text;
    }
    UErrorCode status = U_ZERO_ERROR;
    const std::unique_ptr<icu::BreakIterator> words(
        icu::BreakIterator::createWordInstance(icu::Locale("zh"), status));
    if (U_FAILURE(status) || !words) {
        return text;
    }
    const icu::UnicodeString source(reinterpret_cast<const UChar*>(text.constData()),
                                    int32_t(text.size()));
    words->setText(source);
    // held[i]: no line may end between the characters at i - 1 and i.
    std::vector<bool> held(size_t(text.size()), false);
    int32_t start = words->first();
    for (int32_t end = words->next(); end != icu::BreakIterator::DONE;
         start = end, end = words->next()) {
        for (int32_t i = start + 1; i < end; ++i) {
            held[size_t(i)] = true;
        }
        const bool endsRun = end == text.size() || !isHanCharacter(text.at(end));
        if (end - start == 1 && start > 0 && endsRun) {
            held[size_t(start)] = true;
        }
    }
    for (const std::u16string_view word : kInterfaceWords) {
        const QStringView view(word.data(), qsizetype(word.size()));
        for (qsizetype at = text.indexOf(view); at >= 0; at = text.indexOf(view, at + 1)) {
            for (qsizetype i = at + 1; i < at + view.size(); ++i) {
                held[size_t(i)] = true;
            }
        }
    }
    QString joined;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (i > 0 && held[size_t(i)] && isHanCharacter(text.at(i - 1)) &&
            isHanCharacter(text.at(i))) {
            if (joined.isNull()) {
                joined.reserve(text.size() * 2);
                joined = text.first(i);
            }
            joined += kWordJoiner;
        }
        if (!joined.isNull()) {
            joined += text.at(i);
        }
    }
    // A text with nothing to join keeps its own data (a literal stays in the binary).
    return joined.isNull() ? text : joined;
}

QString withoutWordJoiners(QString text) {
    return text.remove(kWordJoiner);
}
