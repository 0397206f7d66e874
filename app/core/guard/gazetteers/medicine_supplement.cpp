// Built-in terms, lower-case; the context check reads them as sets.
#include "core/guard/gazetteers/medicine_supplement.h"

namespace {

// Multi-word terms written in the same form as the normalised haystack: lower-case runs of a-z and
// 0-9 separated by single blanks, with no hyphens or other punctuation. That is why "c section",
// "evidence based" and "type 2 diabetes" are spelled this way; any new entry must follow the same
// form or it can never equal a span of haystack words. Both the singular and plural of a phrase
// are listed ("lymph node", "lymph nodes"), because each entry is an exact string.
constexpr std::string_view kMedicinePhrases[] = {
    "abnormal menstruation", "irregular periods", "heavy periods", "painful periods",
    "menstrual cycle", "menstrual cramps", "period pain", "birth control", "birth defects",
    "morning sickness", "pelvic exam", "pap smear", "breast exam", "breast cancer",
    "cervical cancer", "ovarian cancer", "uterine cancer", "endometrial cancer", "pcos",
    "polycystic ovary", "polycystic ovaries", "polycystic ovary syndrome", "high blood pressure",
    "low blood pressure", "high cholesterol", "heart attack", "heart disease", "heart failure",
    "congestive heart failure", "coronary artery", "coronary artery disease",
    "atrial fibrillation", "blood pressure", "blood sugar", "blood clot", "blood thinner",
    "blood thinners", "type 1 diabetes", "type 2 diabetes", "gestational diabetes",
    "metabolic syndrome", "lung cancer", "prostate cancer", "colon cancer", "colorectal cancer",
    "skin cancer", "pancreatic cancer", "liver cancer", "kidney cancer", "bladder cancer",
    "thyroid cancer", "brain cancer", "brain tumor", "lymph node", "lymph nodes",
    "chemotherapy session", "radiation therapy", "targeted therapy", "kidney disease",
    "liver disease", "lung disease", "autoimmune disease", "autoimmune disorder", "mental illness",
    "mental health", "eating disorder", "sleep apnea", "sleep disorder", "irritable bowel",
    "irritable bowel syndrome", "inflammatory bowel", "inflammatory bowel disease",
    "multiple sclerosis", "parkinson disease", "alzheimer disease", "chronic fatigue",
    "chronic pain", "vaginal birth", "cesarean section", "c section", "epidural anesthesia",
    "in vitro fertilization", "side effect", "side effects", "drug interaction",
    "drug interactions", "adverse reaction", "clinical trial", "clinical trials", "physical exam",
    "physical examination", "medical history", "family history", "patient education",
    "differential diagnosis", "standard of care", "evidence based", "evidence based medicine",
    "cleveland clinic", "mayo clinic", "johns hopkins", "national institutes of health",
};

// One-word terms. Every inflection and spelling is its own entry ("tumor", "tumour", "tumors",
// "tumours"), because the term set holds exact strings and a probe finds only an identical word.
// Site names appear run together as one word, because a dot or a slash in an address separates
// words in the haystack. A host name's middle part then arrives as a single word that can equal
// such an entry. Entries must stay lower-case and free of blanks to be reachable as single words.
constexpr std::string_view kMedicineSingles[] = {
    "menstruation", "menstrual", "menses", "periods", "period", "ovulation", "ovulate", "ovaries",
    "ovary", "uterus", "uterine", "cervix", "cervical", "vagina", "vaginal", "fallopian",
    "endometrium", "endometrial", "endometriosis", "fibroid", "fibroids", "pregnancy", "pregnant",
    "gestation", "gestational", "postpartum", "prenatal", "antenatal", "miscarriage", "stillbirth",
    "preeclampsia", "eclampsia", "menopause", "menopausal", "perimenopause", "amenorrhea",
    "dysmenorrhea", "oligomenorrhea", "diabetes", "diabetic", "hypertension", "hypertensive",
    "hypotension", "hypotensive", "asthma", "asthmatic", "arthritis", "arthritic", "osteoporosis",
    "fibromyalgia", "lupus", "crohn", "colitis", "ibs", "gerd", "eczema", "psoriasis", "rosacea",
    "shingles", "allergy", "allergies", "allergic", "anaphylaxis", "anaphylactic", "anemia",
    "anemic", "leukemia", "lymphoma", "melanoma", "sarcoma", "carcinoma", "metastasis",
    "metastatic", "tumor", "tumour", "tumors", "tumours", "malignant", "benign", "oncology",
    "oncologist", "cardiology", "cardiologist", "neurology", "neurologist", "urology", "urologist",
    "gynecology", "gynecologist", "obstetrics", "obstetrician", "pediatrics", "pediatrician",
    "dermatology", "dermatologist", "psychiatry", "psychiatrist", "radiology", "radiologist",
    "orthopedics", "orthopedic", "orthopaedic", "headache", "headaches", "migraine", "migraines",
    "nausea", "nauseous", "vomiting", "diarrhea", "constipation", "fatigue", "insomnia",
    "dizziness", "fainting", "syncope", "palpitations", "arrhythmia", "tachycardia", "bradycardia",
    "edema", "swelling", "inflammation", "rash", "itching", "pruritus", "jaundice", "cyanosis",
    "pallor", "kidney", "kidneys", "liver", "spleen", "pancreas", "gallbladder", "bladder",
    "thyroid", "pituitary", "adrenal", "pancreatic", "hepatic", "renal", "pulmonary", "cardiac",
    "gastric", "duodenal", "colon", "colonic", "rectum", "rectal", "esophagus", "esophageal",
    "larynx", "laryngeal", "pharynx", "pharyngeal", "sinus", "sinuses", "tonsil", "tonsils",
    "thymus", "lymph", "lymphatic", "metformin", "insulin", "lisinopril", "atorvastatin",
    "simvastatin", "amlodipine", "omeprazole", "levothyroxine", "sertraline", "fluoxetine",
    "gabapentin", "tramadol", "oxycodone", "hydrocodone", "ibuprofen", "naproxen", "acetaminophen",
    "paracetamol", "aspirin", "amoxicillin", "azithromycin", "penicillin", "doxycycline",
    "prednisone", "corticosteroid", "corticosteroids", "antibiotic", "antibiotics", "antiviral",
    "antifungal", "antihistamine", "analgesic", "antidepressant", "antidepressants",
    "anticoagulant", "anticoagulants", "biopsy", "biopsies", "colonoscopy", "endoscopy",
    "mammogram", "mammography", "ultrasound", "echocardiogram", "electrocardiogram", "ekg", "ecg",
    "eeg", "mri", "cbc", "urinalysis", "clevelandclinic", "mayoclinic", "webmd", "healthline",
    "medlineplus", "medscape", "pubmed", "uptodate", "bmj", "jama", "nejm", "amboss", "osmosis",
    "pathoma", "sketchy", "medbullets", "usmle", "comlex", "kaplan", "firstaid", "usmleworld",
    "uworld",
};

// Four-letter acronyms kept in a list apart from the singles. Some of them ("pcos", "gerd") also
// appear in the other two lists. That does no harm where the lists are read into term sets, since
// a set keeps one copy of each string.
constexpr std::string_view kShortAcronyms[] = {
    "pcos", "adhd", "copd", "gerd", "ptsd", "aids", "pmdd", "sids",
};

}  // namespace

// constinit forces these spans to be initialised at compile time, so any other static initialiser
// may read them without depending on the order in which translation units start. Each span's size
// is deduced from its array, so adding or removing an entry needs no count to be updated anywhere.
constinit const std::span<const std::string_view> MedicineSupplement::phrases{kMedicinePhrases};
constinit const std::span<const std::string_view> MedicineSupplement::singles{kMedicineSingles};
constinit const std::span<const std::string_view> MedicineSupplement::shortAcronyms{kShortAcronyms};
