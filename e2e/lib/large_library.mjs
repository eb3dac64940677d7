// Generated libraries of any size for the scale test and the page benchmark: the same prompts
// for the same count on every run, so runs compare.
//
// Every prompt's body carries a code word of its own, built only from the letters z, x, q, j
// and v between vowels ("zaxoqi"). No other text of the library uses those letters, so the
// word, and every search term that starts with one of them, matches code words only: typing a
// prompt's code word finds that prompt alone.

export const TAG_COUNT = 30;
export const TAGS_PER_PROMPT = 3;

const RARE = ["z", "x", "q", "j", "v"];
const VOWELS = ["a", "e", "i", "o", "u"];
const SYLLABLES = RARE.flatMap((consonant) => VOWELS.map((vowel) => consonant + vowel));
const CODES = SYLLABLES.length ** 3;
// Coprime with CODES: neighbouring prompts get unrelated code words.
const CODE_STRIDE = 7919;

const TAG_NAMES = [
  "工作",
  "写作",
  "翻译",
  "编程",
  "学习",
  "邮件",
  "营销",
  "总结",
  "会议",
  "产品",
  "设计",
  "数据",
  "研究",
  "客服",
  "教育",
  "English",
  "Coding",
  "Marketing",
  "Research",
  "Email",
  "Design",
  "Data",
  "Product",
  "Writing",
  "Meeting",
  "Support",
  "Sales",
  "Finance",
  "Health",
  "Hiring",
];
const COLORS = ["#3B82F6", "#16A34A", "#DC2626", "#D97706", "#7C3AED", "#DB2777"];

const TOPICS = [
  ["周报", "Weekly report"],
  ["翻译助手", "Translation"],
  ["代码审查", "Code check"],
  ["邮件回复", "Email reply"],
  ["会议纪要", "Meeting notes"],
  ["产品描述", "Product page"],
  ["学习计划", "Study plan"],
  ["面试问题", "Onboarding"],
  ["营销文案", "Ad copy"],
  ["数据分析", "Data summary"],
];

const SENTENCES = [
  "请用三句话总结下面的内容。",
  "把这段文字翻译成英文，保持原意。",
  "列出三个优点和三个缺点。",
  "用表格整理以下数据，并标注单位。",
  "请检查语法错误并给出修改建议。",
  "为这篇文章写一个吸引人的标题。",
  "回答时请使用简洁的语言，避免专业术语。",
  "请按照时间顺序排列这些事件。",
  "给出一个具体的例子来说明这个概念。",
  "最后用一句话概括核心观点。",
  "Write a short summary of the meeting notes for the team.",
  "List three risks and one mitigation for each.",
  "Keep the tone friendly and the answer under 200 words.",
  "Translate the paragraph below into plain English.",
  "Return the result as a Markdown table with two columns.",
  "Check the code for off-by-one bugs and missing tests.",
  "Suggest a better title for this blog post.",
  "Describe the steps a new user takes to sign up.",
  "Use bullet points and bold the main idea.",
  "Rewrite the email so it sounds polite but firm.",
  "Compare the two options by cost, time and effort.",
  "Add a call to action at the end.",
];

const FILLER = [...TAG_NAMES, ...TOPICS.flat(), ...SENTENCES].join(" ");
if (/[zxqjv]/i.test(FILLER)) {
  throw new Error("the library's ordinary text uses a letter kept for code words");
}

/** The code word in the body of prompt number index. */
export function codeWord(index) {
  let code = (index * CODE_STRIDE) % CODES;
  let word = "";
  for (let syllable = 0; syllable < 3; syllable++) {
    word += SYLLABLES[code % SYLLABLES.length];
    code = Math.floor(code / SYLLABLES.length);
  }
  return word;
}

// A small deterministic generator (mulberry32), so a count always gives the same library.
function random(seed) {
  let state = seed;
  return () => {
    state = (state + 0x6d2b79f5) | 0;
    let t = Math.imul(state ^ (state >>> 15), 1 | state);
    t = (t + Math.imul(t ^ (t >>> 7), 61 | t)) ^ t;
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

// 150 to 400 characters of Chinese and English instructions around the code word.
function body(index, next) {
  const length = 150 + Math.floor(next() * 251);
  let text = `项目代号 ${codeWord(index)}：`;
  while (text.length < length) {
    text += SENTENCES[Math.floor(next() * SENTENCES.length)];
    text += /[a-z.]$/i.test(text) ? " " : "";
  }
  // A space at the cut would be trimmed by an editor; a full stop keeps the length.
  return text.slice(0, length).replace(/ $/, ".");
}

/**
 * count prompts with the ids p-0 (newest) … p-(count-1) (oldest), a minute apart, each with 3
 * of the 30 tags; every seventh one a favourite. The shape seedLibrary takes.
 */
export function generateLibrary(count, { now = Date.now() } = {}) {
  if (count > CODES) {
    throw new Error(`at most ${CODES} prompts have code words of their own`);
  }
  const next = random(count);
  const tags = TAG_NAMES.map((name, t) => ({
    id: `t-${t}`,
    name,
    color: COLORS[t % COLORS.length],
  }));
  const prompts = Array.from({ length: count }, (_, p) => {
    const [chinese, english] = TOPICS[p % TOPICS.length];
    return {
      id: `p-${p}`,
      title: `${chinese} ${english} ${p + 1}`,
      content: body(p, next),
      favorite: p % 7 === 0,
      updatedAt: new Date(now - p * 60000).toISOString(),
      tags: Array.from({ length: TAGS_PER_PROMPT }, (_, k) => `t-${(p + k * 7) % TAG_COUNT}`),
    };
  });
  return { tags: count === 0 ? [] : tags, prompts };
}
