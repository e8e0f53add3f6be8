// Provider icons that ship with the page, so they show without a network.
// Each import is its own small asset; only the providers the page knows are
// pulled in, not the whole icon set.
import openai from '@lobehub/icons-static-svg/icons/openai.svg?no-inline';
import claude from '@lobehub/icons-static-svg/icons/claude.svg?no-inline';
import gemini from '@lobehub/icons-static-svg/icons/gemini.svg?no-inline';
import deepseek from '@lobehub/icons-static-svg/icons/deepseek.svg?no-inline';
import grok from '@lobehub/icons-static-svg/icons/grok.svg?no-inline';
import qwen from '@lobehub/icons-static-svg/icons/qwen.svg?no-inline';
import kimi from '@lobehub/icons-static-svg/icons/kimi.svg?no-inline';
import mistral from '@lobehub/icons-static-svg/icons/mistral.svg?no-inline';
import cohere from '@lobehub/icons-static-svg/icons/cohere.svg?no-inline';
import yandex from '@lobehub/icons-static-svg/icons/yandex.svg?no-inline';
import meta from '@lobehub/icons-static-svg/icons/meta.svg?no-inline';

/** Provider key → the icon's file name in the icon set. */
export const STATIC_ICON_FILES: Readonly<Record<string, string>> = {
  openai: 'openai.svg',
  anthropic: 'claude.svg',
  google: 'gemini.svg',
  deepseek: 'deepseek.svg',
  xai: 'grok.svg',
  alibaba: 'qwen.svg',
  moonshot: 'kimi.svg',
  mistral: 'mistral.svg',
  cohere: 'cohere.svg',
  yandex: 'yandex.svg',
  meta: 'meta.svg',
};

export const BUNDLED_ICON_URLS: Readonly<Record<string, string>> = {
  'openai.svg': openai,
  'claude.svg': claude,
  'gemini.svg': gemini,
  'deepseek.svg': deepseek,
  'grok.svg': grok,
  'qwen.svg': qwen,
  'kimi.svg': kimi,
  'mistral.svg': mistral,
  'cohere.svg': cohere,
  'yandex.svg': yandex,
  'meta.svg': meta,
};

/** Our own icon for the one provider the icon set lacks. */
export const SBER_ICON_URL = './icons/gigachat.svg';
