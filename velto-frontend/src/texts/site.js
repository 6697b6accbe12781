// The product's web site behind the texts' links, and the support address.
export const SITE = 'https://dravel.app';
export const SUPPORT_EMAIL = "support{'@'}dravel.app";
