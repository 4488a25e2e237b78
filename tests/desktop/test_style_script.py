"""The style script in the real engine: what its rules do to a page, and its two style texts read
back through the page's style sheets."""

import sys
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))

import harness  # noqa: E402
from harness import START_URL, WINDOW_CONFIG  # noqa: E402

# Reads the style elements the script added (told apart by a rule each holds), counting the rules
# and selectors of each as the engine parsed them, and what the rules do to the page's elements.
PROBE = r"""
function selectorCount(text) {
    var depth = 0, quote = null, count = 1;
    for (var i = 0; i < text.length; i++) {
        var c = text[i];
        if (quote) { if (c === '\\') i++; else if (c === quote) quote = null; continue; }
        if (c === '"' || c === "'") quote = c;
        else if (c === '(' || c === '[') depth++;
        else if (c === ')' || c === ']') depth--;
        else if (c === ',' && depth === 0) count++;
    }
    return count;
}
function sheetFacts(element) {
    if (!element) return null;
    var facts = {elements: 0, rules: 0, selectors: 0, media: [],
                 backslashes: element.textContent.split('\\').length - 1};
    Array.prototype.forEach.call(element.sheet.cssRules, function (rule) {
        facts.elements++;
        if (rule.type === CSSRule.MEDIA_RULE) {
            facts.media.push(rule.cssRules.length);
            Array.prototype.forEach.call(rule.cssRules, function (inner) {
                facts.rules++;
                facts.selectors += selectorCount(inner.selectorText);
            });
        } else {
            facts.rules++;
            facts.selectors += selectorCount(rule.selectorText);
        }
    });
    return facts;
}
function styleElement(marker) {
    var found = Array.prototype.filter.call(document.querySelectorAll('style'), function (e) {
        return e.textContent.indexOf(marker) >= 0;
    });
    return found.length === 1 ? found[0] : (found.length ? 'several' : null);
}
function styleFacts(note) {
    var control = document.getElementById('control');
    var strip = document.getElementById('pack-top-dom');
    var display = function (id) { return getComputedStyle(document.getElementById(id)).display; };
    return {
        kind: 'style', note: note, platform: navigator.platform, width: innerWidth,
        content: sheetFacts(styleElement('html::-webkit-scrollbar')),
        topPadding: sheetFacts(styleElement('#pack-top-dom {')),
        styleCount: document.querySelectorAll('style').length,
        // A page scrollbar takes its width from the viewport; the control box shows that this
        // engine draws scrollbars that take room at all.
        pageScrollbar: innerWidth - document.documentElement.clientWidth,
        controlScrollbar: control.offsetWidth - control.clientWidth,
        hidden: ['ad', 'lang', 'copyright', 'masthead-ad'].map(display),
        shown: display('language'),
        wideRule: getComputedStyle(document.querySelector('#react-root main')).alignItems,
        escaped: getComputedStyle(document.getElementById('escaped')).wordBreak,
        strip: strip ? {height: strip.offsetHeight, position: getComputedStyle(strip).position,
                        cursor: getComputedStyle(strip).cursor} : null,
    };
}
addEventListener('load', function () {
    scrollTo(0, 1200);
    var facts = styleFacts('load');
    facts.scrolledTo = scrollY;
    report(facts);
});
addEventListener('resize', function () { report(styleFacts('resize')); });
"""

BODY = """
<div id="control" style="width: 200px; height: 100px; overflow: scroll"><div style="height: 400px"></div></div>
<ins id="ad" class="adsbygoogle">ad</ins>
<div id="lang" class="lang">lang</div>
<div id="copyright" class="copyright">copyright</div>
<div id="masthead-ad">masthead</div>
<div id="language" class="language">not a match</div>
<div id="react-root"><main role="main" style="display: flex">main</main></div>
<div id="__next"><div class="overflow-hidden w-full h-full">
  <div id="escaped" class="min-h-[20px] items-start gap-4 whitespace-pre-wrap break-words">escaped</div>
</div></div>
<div style="height: 5000px"></div>
"""

# As a Mac with the transparent title bar would have it: the page itself changes the platform
# before the script's listener reads it.
AS_MAC = """<script>
Object.defineProperty(navigator, 'platform', {value: 'MacIntel'});
window.dorvWindowTitleTransparent = true;
</script>"""

# Rules at top level and media blocks, style rules in all, selectors, the rules of each media block,
# and the backslashes that escape characters of class names (each written doubled in the script).
CONTENT_FACTS = {"elements": 28, "rules": 49, "selectors": 90, "media": [15, 8, 1], "backslashes": 10}
TOP_PADDING_FACTS = {"elements": 24, "rules": 25, "selectors": 35, "media": [2], "backslashes": 8}


class StyleScriptTest(harness.DesktopTestCase):
    def load(self, head: str = "", env: dict | None = None):
        self.site.page(START_URL, PROBE, BODY, head)
        app = self.launch(env=env)
        window = app.wait_window()
        return app, window, self.site.wait_report(lambda r: r.get("note") == "load", what="style facts")

    def test_on_this_system_only_the_content_rules_apply_and_they_do_what_they_say(self):
        # Classic scrollbars, so that a visible one would take room.
        _, window, facts = self.load(head="<script>window.dorvWindowTitleTransparent = true;</script>",
                                     env={"GTK_OVERLAY_SCROLLING": "0"})
        self.assertNotIn("MAC", facts.get("platform").upper())
        self.assertEqual(facts.get("content"), CONTENT_FACTS)
        self.assertIsNone(facts.get("topPadding"), "the top padding rules were added")
        self.assertEqual(facts.get("strip")["height"] if facts.get("strip") else 0, 0)

        self.assertGreater(facts.get("controlScrollbar"), 0)
        self.assertEqual(facts.get("pageScrollbar"), 0)
        self.assertEqual(facts.get("scrolledTo"), 1200)

        self.assertEqual(facts.get("hidden"), ["none"] * 4)
        self.assertEqual(facts.get("escaped"), "break-all")
        self.assertEqual(facts.get("shown"), "block")

        # The 1000 px block is not in force at the configured width, and is in a wider window.
        self.assertEqual(facts.get("width"), WINDOW_CONFIG["width"])
        self.assertEqual(facts.get("wideRule"), "normal")
        self.session.xdotool("windowsize", window, 1100, WINDOW_CONFIG["height"])
        wide = self.site.wait_report(lambda r: r.get("note") == "resize" and r.get("width") >= 1000,
                                     what="style facts in a wide window")
        self.assertEqual(wide.get("wideRule"), "center")

    def test_as_a_mac_with_the_flag_both_texts_are_added_and_the_strip_is_a_bar(self):
        _, _, facts = self.load(head=AS_MAC)
        self.assertEqual(facts.get("platform"), "MacIntel")
        self.assertEqual(facts.get("content"), CONTENT_FACTS)
        self.assertEqual(facts.get("topPadding"), TOP_PADDING_FACTS)
        self.assertEqual(facts.get("strip"), {"height": 20, "position": "fixed", "cursor": "grab"})


if __name__ == "__main__":
    unittest.main()
